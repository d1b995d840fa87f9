/*
 * Runs the shared turn lock on the standard mutex and condition variable, built in place inside
 * the storage of ReentrantLock. setUp must come before enter and leave, which go straight to that
 * storage without looking at ready_.
 */
#include "platform/platform.h"
#include "platform/turn_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vemo::platform {

namespace {

// The turn lock's waits on POSIX: the standard library's mutex and
// condition variable.
struct PosixWaits {
    using ThreadId = std::thread::id;
    static ThreadId Self() { return std::this_thread::get_id(); }

    class Guard {
    public:
        void lock() { mutex_.lock(); }
        void unlock() { mutex_.unlock(); }

    private:
        friend struct PosixWaits;
        std::mutex mutex_;
    };

    class Wake {
    public:
        void wait(Guard& guard)
        {
            // The turn lock calls with the guard already held, so the mutex is adopted: locking it
            // again here would deadlock.
            std::unique_lock<std::mutex> hold(guard.mutex_, std::adopt_lock);
            wake_.wait(hold);
            // The wait ends with the mutex held again, and the caller goes on under it; without
            // release, the destructor would unlock it.
            hold.release();
        }
        void waitUntil(Guard& guard, std::chrono::steady_clock::time_point deadline)
        {
            std::unique_lock<std::mutex> hold(guard.mutex_, std::adopt_lock);
            wake_.wait_until(hold, deadline);
            hold.release();
        }
        void notify() { wake_.notify_one(); }

    private:
        std::condition_variable wake_;
    };
};

using Storage = TurnLockStorage<TurnLock<PosixWaits>, ReentrantLock::kStorageSize>;

}  // namespace

void ReentrantLock::setUp() { Storage::SetUp(storage_, ready_); }

void ReentrantLock::tearDown() { Storage::TearDown(storage_, ready_); }

void ReentrantLock::enter() { Storage::Held(storage_).enter(waiters_); }

void ReentrantLock::leave() { Storage::Held(storage_).leave(); }

}  // namespace vemo::platform
