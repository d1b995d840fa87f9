#include "platform/platform.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace vemo::platform {

namespace {

// One thread waiting to enter, on its own stack, queued in arrival order.
struct Waiter {
    std::thread::id thread;
    std::condition_variable wake;
    bool granted = false;
    Waiter* next = nullptr;
};

// Threads enter in the order in which they arrived: the releasing thread
// makes the longest waiter the owner before it wakes it, so it cannot take
// the lock straight back, which would starve the others and wake them for
// nothing. Everything is guarded by the mutex, and a waiter leaves only
// with the mutex held, so the releaser never touches a waiter that is gone.
struct FairLock {
    std::mutex mutex;
    std::thread::id owner;
    unsigned depth = 0;
    Waiter* head = nullptr;
    Waiter* tail = nullptr;
};

static_assert(sizeof(FairLock) <= 128, "the lock's storage is too small");
static_assert(alignof(FairLock) <= 16, "the lock's storage is not aligned enough");

FairLock& Held(unsigned char* storage) { return *std::launder(reinterpret_cast<FairLock*>(storage)); }

}  // namespace

void ReentrantLock::setUp()
{
    // Building the lock again would pull it from under a thread holding it.
    if (ready()) {
        return;
    }
    new (storage_) FairLock();
    ready_.store(true, std::memory_order_release);
}

void ReentrantLock::tearDown()
{
    if (!ready()) {
        return;
    }
    ready_.store(false, std::memory_order_release);
    Held(storage_).~FairLock();
}

void ReentrantLock::enter()
{
    FairLock& lock = Held(storage_);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(lock.mutex);
    if (lock.owner == self) {
        ++lock.depth;
        return;
    }
    if (lock.owner == std::thread::id()) {
        lock.owner = self;
        lock.depth = 1;
        return;
    }
    Waiter waiter;
    waiter.thread = self;
    (lock.tail != nullptr ? lock.tail->next : lock.head) = &waiter;
    lock.tail = &waiter;
    waiters_.fetch_add(1, std::memory_order_relaxed);
    waiter.wake.wait(guard, [&] { return waiter.granted; });
    waiters_.fetch_sub(1, std::memory_order_relaxed);
}

void ReentrantLock::leave()
{
    FairLock& lock = Held(storage_);
    std::lock_guard<std::mutex> guard(lock.mutex);
    if (--lock.depth > 0) {
        return;
    }
    Waiter* next = lock.head;
    if (next == nullptr) {
        lock.owner = std::thread::id();
        return;
    }
    lock.head = next->next;
    if (lock.head == nullptr) lock.tail = nullptr;
    lock.owner = next->thread;
    lock.depth = 1;
    next->granted = true;
    next->wake.notify_one();
}

}  // namespace vemo::platform
