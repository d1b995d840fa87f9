// The lock that keeps the frames of two exchanges on the service connection
// from interleaving. Its policy belongs to its one user, the service channel;
// the platform gives it only a short-held mutex and a wake-up.
#ifndef VEMO_TRANSPORT_REQUEST_LOCK_H
#define VEMO_TRANSPORT_REQUEST_LOCK_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vemo {

// A re-entrant, process-local lock: a thread that holds it may enter it
// again and holds it until it has left as often as it entered.
//
// It barges: a thread that finds the lock free takes it at once, also ahead
// of threads that sleep waiting for it, so a running thread never waits for
// a sleeping one to be scheduled (a convoy on a busy machine). Leaving wakes
// one waiter, which takes the lock if it is still free when it runs. Then it
// turns fair: once the first waiter has waited fairAfter, the next leave
// hands the lock straight to it, and the lock does so at most once every
// quarter of fairAfter, so that the holder it was handed to barges in its
// turn. A hand-over leaves the lock idle until its new holder runs, so it
// is kept rare; with n threads queued, none waits much longer than fairAfter
// plus n quarters of it beyond the exchanges themselves. No waiter spins or
// yields: each sleeps until it is woken.
//
// The object is constant-initialised, so a static instance is usable before
// any constructor runs; setUp() makes it ready and tearDown() releases what
// setUp() acquired. setUp() on a ready lock does nothing, so a second set-up
// can never disturb a thread that holds it. enter() and leave() are only
// called between setUp() and tearDown().
class RequestLock {
public:
    using Duration = std::chrono::microseconds;
    static constexpr Duration kFairAfter = std::chrono::milliseconds(1);

    constexpr RequestLock() = default;
    RequestLock(const RequestLock&) = delete;
    RequestLock& operator=(const RequestLock&) = delete;

    void setUp(Duration fairAfter = kFairAfter);
    void tearDown();
    void enter();
    // enter() when that needs no wait, else false with nothing held; false
    // also when the lock is not set up.
    bool tryEnter();
    void leave();
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // Threads waiting in enter() at this moment; a snapshot, for tests.
    std::uint32_t waiters() const { return waiters_.load(std::memory_order_relaxed); }
    // How often leave() has handed the lock straight to a waiter; for tests.
    std::uint32_t handOvers() const { return handOvers_.load(std::memory_order_relaxed); }

    // How long threads waited for the lock since setUp(), for the benchmark:
    // the longest wait and a count of entries by their wait. entries[0]
    // took the lock without waiting; the others waited, in buckets of a
    // quarter of a doubling (exact below 4 µs), the last bucket also holding
    // the longer waits. Kept with the guard held, which every entry takes
    // anyway, so a lock taken without waiting pays one increment.
    static constexpr std::size_t kWaitBuckets = 97;
    struct Waits {
        std::uint64_t longestUs = 0;
        std::uint32_t entries[kWaitBuckets] = {};
        // The bucket of a wait and the end of a bucket's range.
        static std::size_t bucketOf(std::uint64_t us);
        static std::uint64_t bucketEndUs(std::size_t bucket);
        // A wait that the share of the entries did not exceed: the end of the
        // bucket that share reaches, so at most a quarter too long; 0 without
        // entries.
        std::uint64_t percentileUs(double share) const;
    };
    Waits waits() const;

    // Room for the lock's state; request_lock.cpp checks that it fits.
    static constexpr std::size_t kStorageSize = 640;

private:
    alignas(16) mutable unsigned char storage_[kStorageSize]{};
    std::atomic<bool> ready_{false};
    std::atomic<std::uint32_t> waiters_{0};
    std::atomic<std::uint32_t> handOvers_{0};
};

}  // namespace vemo

#endif
