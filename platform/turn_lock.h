// The request lock's algorithm, written once for every system. Each backend
// instantiates TurnLock with its own small set of waits:
//
//   ThreadId            a plain word naming a thread; ThreadId() names none
//   static ThreadId Self()
//   Guard               a short-held mutex: lock(), unlock()
//   Wake                one sleeping thread's wake-up, used with the guard
//                       held: wait(guard) and waitUntil(guard, deadline)
//                       leave the guard while they sleep and take it again;
//                       either may return early, and notify() wakes the
//                       sleeper.
//
// No system header is included here: the backends bring their own.
#ifndef VEMO_PLATFORM_TURN_LOCK_H
#define VEMO_PLATFORM_TURN_LOCK_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

namespace vemo::platform {

// The lock passes between threads in turns. A thread that takes it starts a
// turn, and once the turn is over, leaving hands the lock to the waiter that
// came first. Within its turn, a thread that has come back quickly after
// leaving keeps the lock for itself when it leaves again, without waking
// anybody: a thread sending report after report then hands over once a turn
// instead of once a request. Other leavers within a turn wake the first
// waiter, which takes the lock if the leaver has not come back by then.
// Over many turns every thread gets the same share.
template <class Os>
class TurnLock {
public:
    using Clock = std::chrono::steady_clock;
    using ThreadId = typename Os::ThreadId;

    static constexpr auto kTurn = std::chrono::milliseconds(2);
    // Back within this time after leaving counts as coming back quickly.
    static constexpr auto kQuickReturn = std::chrono::microseconds(50);

    static_assert(std::atomic<ThreadId>::is_always_lock_free, "the owner must be a plain word");

    // waiters counts the threads queued in enter(), for the contract's
    // snapshot.
    void enter(std::atomic<std::uint32_t>& waiters)
    {
        const ThreadId self = Os::Self();
        // Only this thread ever stores its own id there, or a thread that
        // hands the lock to this one while it waits.
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        std::lock_guard<typename Os::Guard> hold(guard_);
        Clock::time_point now = Clock::now();
        const bool free = owner_.load(std::memory_order_relaxed) == ThreadId();
        if (free && (head_ == nullptr || turnRuns(self, now))) {
            take(self, now);
            depth_ = 1;
            return;
        }

        // Destroyed before the guard is left, so nobody can wake it any more.
        Waiter me;
        me.id = self;
        queue(me);
        waiters.fetch_add(1, std::memory_order_relaxed);
        bool stayedAwake = false;
        while (!me.granted.load(std::memory_order_relaxed)) {
            if (head_ != &me) {
                me.wake.wait(guard_);
                now = Clock::now();
                continue;
            }
            const bool idle = owner_.load(std::memory_order_relaxed) == ThreadId();
            // A lock that is idle while waiters queue was left by its holder
            // within its turn: unless the holder keeps it, it is free for us.
            if (idle && (!quick_ || now >= turnEnd_)) {
                popHead();
                take(self, now);
                wakeHead();
                break;
            }
            if (now < turnEnd_) {
                // A holder that keeps the lock may not come back: look again
                // when its turn is over.
                me.wake.waitUntil(guard_, turnEnd_);
            } else if (!stayedAwake) {
                // The holder's turn is over and it hands the lock over when
                // it leaves, most likely at the end of the request at hand.
                // Staying awake for that, for a turn's length at most, spares
                // the wake-up during which the lock would stand idle.
                stayedAwake = true;
                guard_.unlock();
                const Clock::time_point until = Clock::now() + kTurn;
                while (!me.granted.load(std::memory_order_acquire) && Clock::now() < until) {
                    std::this_thread::yield();
                }
                guard_.lock();
            } else {
                // Its holder hands the lock over when it leaves.
                me.wake.wait(guard_);
            }
            now = Clock::now();
        }
        waiters.fetch_sub(1, std::memory_order_relaxed);
        depth_ = 1;
    }

    void leave()
    {
        if (--depth_ > 0) {
            return;
        }
        const ThreadId self = Os::Self();
        std::lock_guard<typename Os::Guard> hold(guard_);
        owner_.store(ThreadId(), std::memory_order_relaxed);
        if (head_ == nullptr) return;
        const Clock::time_point now = Clock::now();
        if (turnRuns(self, now)) {
            leftAt_ = now;
            // Told while the guard is held, so the waiter cannot return and
            // take its stack, with its wake-up, away before the call ends.
            if (!quick_) head_->wake.notify();
            return;
        }
        Waiter* next = popHead();
        take(next->id, now);
        next->granted.store(true, std::memory_order_release);
        // The new holder first: the lock stands idle until it runs.
        next->wake.notify();
        wakeHead();
    }

private:
    // A thread waiting in enter(), queued on its own stack.
    struct Waiter {
        typename Os::Wake wake;
        ThreadId id{};
        Waiter* next = nullptr;
        // The lock was handed to it: set with the guard held, read by the
        // waiter with or without it.
        std::atomic<bool> granted{false};
    };

    bool turnRuns(ThreadId id, Clock::time_point now) const { return turnHolder_ == id && now < turnEnd_; }

    void take(ThreadId id, Clock::time_point now)
    {
        if (turnRuns(id, now)) {
            quick_ = now - leftAt_ < kQuickReturn;
        } else {
            turnHolder_ = id;
            turnEnd_ = now + kTurn;
            quick_ = false;
        }
        owner_.store(id, std::memory_order_relaxed);
    }

    void queue(Waiter& w)
    {
        if (tail_ != nullptr) {
            tail_->next = &w;
        } else {
            head_ = &w;
        }
        tail_ = &w;
    }

    Waiter* popHead()
    {
        Waiter* first = head_;
        head_ = first->next;
        if (head_ == nullptr) tail_ = nullptr;
        return first;
    }

    // A waiter sleeps without a deadline until it is first: told when it is.
    void wakeHead()
    {
        if (head_ != nullptr) head_->wake.notify();
    }

    typename Os::Guard guard_;  // everything below but owner and depth
    std::atomic<ThreadId> owner_{};
    unsigned depth_ = 0;  // only touched by the owner
    Waiter* head_ = nullptr;
    Waiter* tail_ = nullptr;
    ThreadId turnHolder_{};
    Clock::time_point turnEnd_{};
    Clock::time_point leftAt_{};  // when the turn's holder last left
    // The holder came back quickly last time, so when it leaves within its
    // turn it keeps the lock.
    bool quick_ = false;
};

// A backend's ReentrantLock keeps its TurnLock in its storage: built by
// setUp(), destroyed by tearDown().
template <class Lock, std::size_t kSize>
struct TurnLockStorage {
    static_assert(sizeof(Lock) <= kSize, "the lock's storage is too small");
    static_assert(alignof(Lock) <= 16, "the lock's storage is not aligned enough");

    static Lock& Held(unsigned char* storage) { return *std::launder(reinterpret_cast<Lock*>(storage)); }

    static void SetUp(unsigned char* storage, std::atomic<bool>& ready)
    {
        // Building the lock again would pull it from under a thread holding it.
        if (ready.load(std::memory_order_acquire)) {
            return;
        }
        new (storage) Lock();
        ready.store(true, std::memory_order_release);
    }

    static void TearDown(unsigned char* storage, std::atomic<bool>& ready)
    {
        if (!ready.load(std::memory_order_acquire)) {
            return;
        }
        ready.store(false, std::memory_order_release);
        Held(storage).~Lock();
    }
};

}  // namespace vemo::platform

#endif
