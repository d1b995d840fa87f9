#include "platform/platform.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace vemo::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The lock passes between threads in turns. A thread that takes it starts a
// turn, and once the turn is over, leaving hands the lock to the waiter that
// came first. Within its turn, a thread that has come back quickly after
// leaving keeps the lock for itself when it leaves again, without waking
// anybody: a thread sending report after report then hands over once a turn
// instead of once a request. Other leavers within a turn wake the first
// waiter, which takes the lock if the leaver has not come back by then.
// Over many turns every thread gets the same share.
constexpr auto kTurn = std::chrono::milliseconds(2);
// Back within this time after leaving counts as coming back quickly.
constexpr auto kQuickReturn = std::chrono::microseconds(50);

// A thread waiting in enter(), queued on its own stack.
struct Waiter {
    std::condition_variable wake;
    std::thread::id id;
    Waiter* next = nullptr;
    bool granted = false;  // the lock was handed to it
};

struct TurnLock {
    std::mutex guard;  // everything below but owner and depth
    std::atomic<std::thread::id> owner{};
    unsigned depth = 0;  // only touched by the owner
    Waiter* head = nullptr;
    Waiter* tail = nullptr;
    std::thread::id turnHolder{};
    Clock::time_point turnEnd{};
    Clock::time_point leftAt{};  // when the turn's holder last left
    // The holder came back quickly last time, so when it leaves within its
    // turn it keeps the lock.
    bool quick = false;

    bool turnRuns(std::thread::id id, Clock::time_point now) const { return turnHolder == id && now < turnEnd; }

    void take(std::thread::id id, Clock::time_point now)
    {
        if (turnRuns(id, now)) {
            quick = now - leftAt < kQuickReturn;
        } else {
            turnHolder = id;
            turnEnd = now + kTurn;
            quick = false;
        }
        owner.store(id, std::memory_order_relaxed);
    }

    void queue(Waiter& w)
    {
        if (tail != nullptr) {
            tail->next = &w;
        } else {
            head = &w;
        }
        tail = &w;
    }

    Waiter* popHead()
    {
        Waiter* first = head;
        head = first->next;
        if (head == nullptr) tail = nullptr;
        // It sleeps without a deadline until it is first.
        if (head != nullptr) head->wake.notify_one();
        return first;
    }
};

static_assert(sizeof(TurnLock) <= 128, "the lock's storage is too small");
static_assert(alignof(TurnLock) <= 16, "the lock's storage is not aligned enough");
static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the owner must be a plain word");

TurnLock& Held(unsigned char* storage) { return *std::launder(reinterpret_cast<TurnLock*>(storage)); }

}  // namespace

void ReentrantLock::setUp()
{
    // Building the lock again would pull it from under a thread holding it.
    if (ready()) {
        return;
    }
    new (storage_) TurnLock();
    ready_.store(true, std::memory_order_release);
}

void ReentrantLock::tearDown()
{
    if (!ready()) {
        return;
    }
    ready_.store(false, std::memory_order_release);
    Held(storage_).~TurnLock();
}

void ReentrantLock::enter()
{
    TurnLock& lock = Held(storage_);
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread ever stores its own id there, or a thread that hands
    // the lock to this one while it waits.
    if (lock.owner.load(std::memory_order_relaxed) == self) {
        ++lock.depth;
        return;
    }
    std::unique_lock<std::mutex> hold(lock.guard);
    Clock::time_point now = Clock::now();
    const bool free = lock.owner.load(std::memory_order_relaxed) == std::thread::id();
    if (free && (lock.head == nullptr || lock.turnRuns(self, now))) {
        lock.take(self, now);
        lock.depth = 1;
        return;
    }

    Waiter me;
    me.id = self;
    lock.queue(me);
    waiters_.fetch_add(1, std::memory_order_relaxed);
    while (!me.granted) {
        if (lock.head != &me) {
            me.wake.wait(hold);
            now = Clock::now();
            continue;
        }
        const bool idle = lock.owner.load(std::memory_order_relaxed) == std::thread::id();
        // A lock that is idle while waiters queue was left by its holder
        // within its turn: unless the holder keeps it, it is free for us.
        if (idle && (!lock.quick || now >= lock.turnEnd)) {
            lock.popHead();
            lock.take(self, now);
            break;
        }
        if (now < lock.turnEnd) {
            // A holder that keeps the lock may not come back: look again when
            // its turn is over.
            me.wake.wait_until(hold, lock.turnEnd);
        } else {
            // Its holder hands the lock over when it leaves.
            me.wake.wait(hold);
        }
        now = Clock::now();
    }
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    lock.depth = 1;
}

void ReentrantLock::leave()
{
    TurnLock& lock = Held(storage_);
    if (--lock.depth > 0) {
        return;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> hold(lock.guard);
    lock.owner.store(std::thread::id(), std::memory_order_relaxed);
    if (lock.head == nullptr) return;
    const Clock::time_point now = Clock::now();
    if (lock.turnRuns(self, now)) {
        lock.leftAt = now;
        // Told while the guard is held, so the waiter cannot return and take
        // its stack, with the condition, away before the call ends.
        if (!lock.quick) lock.head->wake.notify_one();
        return;
    }
    Waiter* next = lock.popHead();
    lock.take(next->id, now);
    next->granted = true;
    next->wake.notify_one();
}

}  // namespace vemo::platform
