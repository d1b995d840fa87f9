#include "platform/platform.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace vemo::platform {

namespace {

// One thread waiting to enter, on its own stack. The releasing thread makes
// it the owner before it wakes it, so nobody can slip in between; the
// waiter only returns after taking the queue's mutex once more, so the
// releaser never touches a waiter that is gone.
struct Waiter {
    std::thread::id thread;
    std::condition_variable wake;
    std::atomic<bool> granted{false};
    bool first = false;  // at the front of the queue: spins before sleeping
    Waiter* next = nullptr;
};

// Threads enter in the order in which they arrived. Handing the lock over
// to the longest waiter keeps the releasing thread from taking it straight
// back, which would starve the others and wake them for nothing.
struct FairLock {
    std::mutex mutex;
    std::thread::id owner;
    unsigned depth = 0;
    Waiter* head = nullptr;
    Waiter* tail = nullptr;
};

static_assert(sizeof(FairLock) <= 128, "the lock's storage is too small");
static_assert(alignof(FairLock) <= 16, "the lock's storage is not aligned enough");

// The front waiter spins this long before it sleeps: a request on the
// service connection usually ends sooner, and a waiter that is already
// running takes over with no wake-up delay on the connection.
constexpr auto kSpinBudget = std::chrono::microseconds(300);

FairLock& Held(unsigned char* storage) { return *std::launder(reinterpret_cast<FairLock*>(storage)); }

void SpinForGrant(const Waiter& waiter)
{
    const auto end = std::chrono::steady_clock::now() + kSpinBudget;
    for (unsigned round = 1; !waiter.granted.load(std::memory_order_acquire); ++round) {
        if (round % 16 == 0 && std::chrono::steady_clock::now() >= end) return;
        std::this_thread::yield();
    }
}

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
    if (lock.owner == std::thread::id() && lock.head == nullptr) {
        lock.owner = self;
        lock.depth = 1;
        return;
    }
    Waiter waiter;
    waiter.thread = self;
    waiter.first = lock.head == nullptr;
    (lock.tail != nullptr ? lock.tail->next : lock.head) = &waiter;
    lock.tail = &waiter;
    waiters_.fetch_add(1, std::memory_order_relaxed);
    while (!waiter.granted.load(std::memory_order_acquire)) {
        if (waiter.first) {
            guard.unlock();
            SpinForGrant(waiter);
            guard.lock();
            if (waiter.granted.load(std::memory_order_acquire)) break;
        }
        // Woken when granted, or when it moved to the front and may spin.
        const bool wasFirst = waiter.first;
        waiter.wake.wait(guard, [&] {
            return waiter.granted.load(std::memory_order_acquire) || waiter.first != wasFirst;
        });
    }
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
    next->granted.store(true, std::memory_order_release);
    next->wake.notify_one();
    // The new front waiter starts spinning while the new owner works.
    if (Waiter* front = lock.head; front != nullptr && !front->first) {
        front->first = true;
        front->wake.notify_one();
    }
}

}  // namespace vemo::platform
