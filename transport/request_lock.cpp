#include "transport/request_lock.h"

#include "platform/platform.h"

#include <bit>
#include <new>

namespace vemo {

namespace {

// The platform's clock, not the standard library's, which on some systems
// brings a threads library along.
struct Clock {
    using time_point = std::chrono::microseconds;
    static time_point now() { return time_point(platform::MonotonicMicroseconds()); }
};

// A thread waiting in enter(), queued on its own stack. Everything but the
// wake-up is read and written with the guard held.
struct Waiter {
    platform::WakeUp wake;
    std::uintptr_t id = 0;
    Clock::time_point since;
    Waiter* next = nullptr;
    // A leave found the lock free and told this waiter to look.
    bool woken = false;
    // The lock was handed to it: it is the owner already.
    bool granted = false;
};

struct LockState {
    explicit LockState(RequestLock::Duration fair) : fairAfter(fair) {}

    platform::ShortLock guard;  // everything below but owner and depth
    // Read without the guard only by a thread looking for its own id, which
    // no other thread stores.
    std::atomic<std::uintptr_t> owner{0};
    unsigned depth = 0;  // only touched by the owner
    Waiter* head = nullptr;
    Waiter* tail = nullptr;
    // A woken waiter has not looked yet: no need to wake another.
    bool wakePending = false;
    Clock::time_point lastHandOff{};
    RequestLock::Duration fairAfter;
    RequestLock::Waits waits;

    void noteWait(Clock::time_point since)
    {
        const auto us = static_cast<std::uint64_t>((Clock::now() - since).count());
        if (us > waits.longestUs) waits.longestUs = us;
        ++waits.entries[RequestLock::Waits::bucketOf(us)];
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

    // w is queued; the queue is short (one entry a thread), so a walk is cheap.
    void unqueue(Waiter& w)
    {
        Waiter* before = nullptr;
        for (Waiter* at = head; at != &w; at = at->next) before = at;
        (before != nullptr ? before->next : head) = w.next;
        if (tail == &w) tail = before;
        w.next = nullptr;
    }
};

static_assert(sizeof(LockState) <= RequestLock::kStorageSize, "the lock's storage is too small");
static_assert(alignof(LockState) <= 16, "the lock's storage is not aligned enough");

LockState& StateIn(unsigned char* storage) { return *std::launder(reinterpret_cast<LockState*>(storage)); }

}  // namespace

void RequestLock::setUp(Duration fairAfter)
{
    // Building the lock again would pull it from under a thread holding it.
    if (ready_.load(std::memory_order_acquire)) return;
    new (storage_) LockState(fairAfter);
    ready_.store(true, std::memory_order_release);
}

void RequestLock::tearDown()
{
    if (!ready_.load(std::memory_order_acquire)) return;
    ready_.store(false, std::memory_order_release);
    StateIn(storage_).~LockState();
}

void RequestLock::enter()
{
    LockState& s = StateIn(storage_);
    const std::uintptr_t self = platform::CurrentThreadId();
    if (s.owner.load(std::memory_order_relaxed) == self) {
        ++s.depth;
        return;
    }
    s.guard.lock();
    if (s.owner.load(std::memory_order_relaxed) == 0) {
        // Free: taken at once, also ahead of sleeping waiters.
        s.owner.store(self, std::memory_order_relaxed);
        ++s.waits.entries[0];
        s.guard.unlock();
        s.depth = 1;
        return;
    }

    // Destroyed only once the guard is left, and nobody notifies it without
    // holding the guard, so no wake-up reaches a waiter that has gone.
    Waiter me;
    me.id = self;
    me.since = Clock::now();
    s.queue(me);
    waiters_.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        me.wake.wait(s.guard);
        if (me.granted) break;
        if (me.woken) {
            me.woken = false;
            s.wakePending = false;
        }
        // Also after an early return: a free lock is anybody's.
        if (s.owner.load(std::memory_order_relaxed) == 0) {
            s.unqueue(me);
            s.owner.store(self, std::memory_order_relaxed);
            break;
        }
    }
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    s.noteWait(me.since);
    s.guard.unlock();
    s.depth = 1;
}

bool RequestLock::tryEnter()
{
    if (!ready()) return false;
    LockState& s = StateIn(storage_);
    const std::uintptr_t self = platform::CurrentThreadId();
    if (s.owner.load(std::memory_order_relaxed) == self) {
        ++s.depth;
        return true;
    }
    s.guard.lock();
    const bool free = s.owner.load(std::memory_order_relaxed) == 0;
    if (free) s.owner.store(self, std::memory_order_relaxed);
    s.guard.unlock();
    if (free) s.depth = 1;
    return free;
}

RequestLock::Waits RequestLock::waits() const
{
    if (!ready()) return {};
    LockState& s = StateIn(storage_);
    s.guard.lock();
    const Waits copy = s.waits;
    s.guard.unlock();
    return copy;
}

std::size_t RequestLock::Waits::bucketOf(std::uint64_t us)
{
    if (us < 4) return 1 + static_cast<std::size_t>(us);
    const int doubling = std::bit_width(us) - 1;  // 2 or more
    const auto quarter = static_cast<std::size_t>((us >> (doubling - 2)) & 3);
    const std::size_t bucket = 1 + 4 * static_cast<std::size_t>(doubling - 1) + quarter;
    return bucket < kWaitBuckets ? bucket : kWaitBuckets - 1;
}

std::uint64_t RequestLock::Waits::bucketEndUs(std::size_t bucket)
{
    if (bucket <= 4) return bucket;
    const std::size_t k = bucket - 1;
    return std::uint64_t{5 + k % 4} << (k / 4 - 1);
}

std::uint64_t RequestLock::Waits::percentileUs(double share) const
{
    std::uint64_t total = 0;
    for (const std::uint32_t n : entries) total += n;
    if (total == 0) return 0;
    // The entries that may wait longer than the answer: fewer than 1 - share.
    const auto allowed = static_cast<std::uint64_t>(static_cast<double>(total) * (1.0 - share));
    std::uint64_t above = total;
    for (std::size_t b = 0; b < kWaitBuckets; ++b) {
        above -= entries[b];
        if (above <= allowed) {
            if (b == 0) return 0;
            const std::uint64_t end = bucketEndUs(b);
            return end < longestUs ? end : longestUs;
        }
    }
    return longestUs;
}

void RequestLock::leave()
{
    LockState& s = StateIn(storage_);
    if (--s.depth > 0) return;
    s.guard.lock();
    Waiter* const first = s.head;
    if (first == nullptr) {
        s.owner.store(0, std::memory_order_relaxed);
        s.guard.unlock();
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now - first->since >= s.fairAfter && now - s.lastHandOff >= s.fairAfter / 4) {
        // The first waiter has waited long enough: handed the lock, so no
        // running thread can take it first.
        s.unqueue(*first);
        if (first->woken) s.wakePending = false;
        first->granted = true;
        s.owner.store(first->id, std::memory_order_relaxed);
        s.lastHandOff = now;
        handOvers_.fetch_add(1, std::memory_order_relaxed);
        first->wake.notify();
        s.guard.unlock();
        return;
    }
    s.owner.store(0, std::memory_order_relaxed);
    if (!s.wakePending) {
        // The leaver most likely comes back at once and takes the lock
        // again; the woken waiter takes it if not, and sleeps again if so.
        s.wakePending = true;
        first->woken = true;
        first->wake.notify();
    }
    s.guard.unlock();
}

}  // namespace vemo
