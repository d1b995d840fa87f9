#include "platform/platform.h"
#include "platform/turn_lock.h"

#include <windows.h>

#include <chrono>

namespace vemo::platform {

namespace {

// The turn lock's waits on Windows: a critical section guards the queue and
// each sleeping thread waits on a condition variable of its own. Both exist
// on every Windows the library runs on (condition variables since Vista),
// unlike address waits, which need Windows 8.
struct WindowsWaits {
    using ThreadId = DWORD;  // no thread has the id 0
    static ThreadId Self() { return GetCurrentThreadId(); }

    class Guard {
    public:
        // Held for a few instructions at a time: spinning briefly spares the
        // kernel wait.
        Guard() { InitializeCriticalSectionAndSpinCount(&section_, 1000); }
        ~Guard() { DeleteCriticalSection(&section_); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        void lock() { EnterCriticalSection(&section_); }
        void unlock() { LeaveCriticalSection(&section_); }

    private:
        friend struct WindowsWaits;
        CRITICAL_SECTION section_;
    };

    class Wake {
    public:
        Wake() { InitializeConditionVariable(&wake_); }
        Wake(const Wake&) = delete;
        Wake& operator=(const Wake&) = delete;

        void wait(Guard& guard) { SleepConditionVariableCS(&wake_, &guard.section_, INFINITE); }
        void waitUntil(Guard& guard, std::chrono::steady_clock::time_point deadline)
        {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) return;
            // Rounded up, so the sleep does not end just before the deadline.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            SleepConditionVariableCS(&wake_, &guard.section_, ms < 60000 ? static_cast<DWORD>(ms) : 60000);
        }
        void notify() { WakeConditionVariable(&wake_); }

    private:
        CONDITION_VARIABLE wake_;
    };
};

using Storage = TurnLockStorage<TurnLock<WindowsWaits>, ReentrantLock::kStorageSize>;

}  // namespace

void ReentrantLock::setUp() { Storage::SetUp(storage_, ready_); }

void ReentrantLock::tearDown() { Storage::TearDown(storage_, ready_); }

void ReentrantLock::enter() { Storage::Held(storage_).enter(waiters_); }

void ReentrantLock::leave() { Storage::Held(storage_).leave(); }

}  // namespace vemo::platform
