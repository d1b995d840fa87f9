#include "platform/platform.h"
#include "platform/turn_lock.h"

#include <windows.h>

#include <chrono>

namespace vemo::platform {

namespace {

// The turn lock's waits on Windows: a critical section guards the queue and
// each sleeping thread waits on an event of its own. Both exist on every
// Windows the library runs on, unlike address waits or condition variables.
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
        CRITICAL_SECTION section_;
    };

    class Wake {
    public:
        // Auto-reset: a wake-up given while the thread is not asleep ends its
        // next sleep at once, so none is lost.
        Wake() : event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
        ~Wake()
        {
            if (event_ != nullptr) CloseHandle(event_);
        }
        Wake(const Wake&) = delete;
        Wake& operator=(const Wake&) = delete;

        void wait(Guard& guard) { sleep(guard, INFINITE); }
        void waitUntil(Guard& guard, std::chrono::steady_clock::time_point deadline)
        {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) return;
            // Rounded up, so the sleep does not end just before the deadline.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            sleep(guard, ms < 60000 ? static_cast<DWORD>(ms) : 60000);
        }
        void notify()
        {
            if (event_ != nullptr) SetEvent(event_);
        }

    private:
        void sleep(Guard& guard, DWORD ms)
        {
            guard.unlock();
            if (event_ != nullptr) {
                WaitForSingleObject(event_, ms);
            } else {
                // Without an event of its own the thread looks again each
                // millisecond: slower, never stuck.
                Sleep(1);
            }
            guard.lock();
        }

        HANDLE event_;
    };
};

using Storage = TurnLockStorage<TurnLock<WindowsWaits>, ReentrantLock::kStorageSize>;

}  // namespace

void ReentrantLock::setUp() { Storage::SetUp(storage_, ready_); }

void ReentrantLock::tearDown() { Storage::TearDown(storage_, ready_); }

void ReentrantLock::enter() { Storage::Held(storage_).enter(waiters_); }

void ReentrantLock::leave() { Storage::Held(storage_).leave(); }

}  // namespace vemo::platform
