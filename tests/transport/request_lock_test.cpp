#include "transport/request_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using vemo::RequestLock;
using namespace std::chrono_literals;

// Static like the library's own, so it is used without any constructor run.
RequestLock g_lock;

// Never fair within a test: only barging decides who enters.
constexpr RequestLock::Duration kNeverFair = std::chrono::hours(1);

// Waits until the lock has that many waiters; a waiter counts from the
// moment it is queued, so the order of arrival is known, not guessed.
void AwaitWaiters(const RequestLock& lock, std::uint32_t count)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lock.waiters() != count) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "waiters never arrived";
        std::this_thread::sleep_for(100us);
    }
}

TEST(RequestLock, HolderEntersTwiceAndOthersWaitUntilItLeftTwice)
{
    ASSERT_FALSE(g_lock.ready());
    g_lock.setUp(kNeverFair);
    ASSERT_TRUE(g_lock.ready());

    g_lock.enter();
    g_lock.enter();
    // A second set-up while the lock is held must leave the holder's lock be.
    g_lock.setUp();

    std::atomic<bool> entered{false};
    std::thread other([&] {
        g_lock.enter();
        entered = true;
        g_lock.leave();
    });
    AwaitWaiters(g_lock, 1);
    g_lock.leave();
    // Still held once: the waiter was not even woken, so it is still queued.
    EXPECT_EQ(g_lock.waiters(), 1u);
    EXPECT_FALSE(entered) << "entered while still held once";
    g_lock.leave();
    other.join();
    EXPECT_TRUE(entered);

    g_lock.tearDown();
    EXPECT_FALSE(g_lock.ready());
}

TEST(RequestLock, CanBeSetUpAgainAfterTearDown)
{
    RequestLock lock;
    for (int round = 0; round < 3; ++round) {
        lock.setUp();
        lock.enter();
        lock.enter();
        lock.leave();
        lock.leave();
        std::thread other([&] {
            lock.enter();
            lock.leave();
        });
        other.join();
        lock.tearDown();
    }
    EXPECT_FALSE(lock.ready());
    lock.tearDown();
}

TEST(RequestLock, ManyThreadsNestedNeverOverlap)
{
    for (const RequestLock::Duration fairAfter : {RequestLock::Duration(0), RequestLock::kFairAfter}) {
        RequestLock lock;
        lock.setUp(fairAfter);
        long counter = 0;  // guarded by the lock alone: ThreadSanitizer checks it
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    lock.enter();
                    lock.enter();
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    ++counter;
                    inside.fetch_sub(1);
                    lock.leave();
                    lock.leave();
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_FALSE(overlapped);
        EXPECT_EQ(counter, 8 * 2000);
        EXPECT_EQ(lock.waiters(), 0u);
        lock.tearDown();
    }
}

// Waiters that queued while the lock was held, each entering once and
// leaving for good; records the order in which they entered.
class QueuedWaiters {
public:
    // With firstHoldsFor, waiter 1 keeps the lock until that many others
    // wait, so whoever comes next is queued behind it, not racing it.
    QueuedWaiters(RequestLock& lock, int count, std::uint32_t firstHoldsFor = 0) : lock_(lock)
    {
        for (int i = 1; i <= count; ++i) {
            threads_.emplace_back([this, i, firstHoldsFor] {
                lock_.enter();
                order_.push_back(i);
                if (i == 1 && firstHoldsFor > 0) AwaitWaiters(lock_, firstHoldsFor);
                lock_.leave();
            });
            AwaitWaiters(lock_, static_cast<std::uint32_t>(i));
        }
    }
    // Also enters as number 0, from the calling thread.
    void enterAsZero()
    {
        lock_.enter();
        order_.push_back(0);
        lock_.leave();
    }
    std::vector<int> join()
    {
        for (auto& t : threads_) t.join();
        return order_;
    }

private:
    RequestLock& lock_;
    std::vector<std::thread> threads_;
    std::vector<int> order_;  // written only while holding the lock
};

// Until a waiter is due its turn, leaving never hands the lock over: it is
// free for whoever comes first, the leaver coming back at once or the woken
// waiter, and every waiter still gets in once the holder stops.
TEST(RequestLock, LeavingFreesTheLockRatherThanHandingItOver)
{
    RequestLock lock;
    lock.setUp(kNeverFair);
    lock.enter();
    QueuedWaiters waiters(lock, 2);
    for (int i = 0; i < 100; ++i) {
        lock.leave();
        lock.enter();
    }
    lock.leave();
    const std::vector<int> order = waiters.join();
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(lock.handOvers(), 0u);
    lock.tearDown();
}

// Once the first waiter has waited its while, leaving hands the lock to it:
// the leaver, coming back at once, queues behind it.
TEST(RequestLock, WaiterThatHasWaitedLongGetsTheLockHandedOver)
{
    RequestLock lock;
    lock.setUp(2ms);
    lock.enter();
    lock.enter();
    // Waiter 1 holds on until 2, 3 and the leaver wait: the leaver, however
    // late the scheduler lets it come back, finds the lock handed over.
    QueuedWaiters waiters(lock, 3, 3);
    std::this_thread::sleep_for(5ms);  // past every waiter's while
    lock.leave();
    EXPECT_EQ(lock.waiters(), 3u) << "a waiter entered while the lock was still held once";
    lock.leave();
    waiters.enterAsZero();
    const std::vector<int> order = waiters.join();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], 1) << "the lock went to another than the first waiter";
    EXPECT_GE(lock.handOvers(), 1u);
    EXPECT_NE(order[1], 0) << "the leaver barged in right after a hand-over";
    lock.tearDown();
}

// A holder that leaves for good wakes a waiter, which takes the lock; also
// when the holder came back first, many times over, and the waiter it woke
// each time found the lock taken.
TEST(RequestLock, WaiterGetsTheLockWhenTheHolderLeavesForGood)
{
    RequestLock lock;
    lock.setUp(kNeverFair);
    for (int round = 0; round < 20; ++round) {
        lock.enter();
        std::thread waiter([&] {
            lock.enter();
            lock.leave();
        });
        AwaitWaiters(lock, 1);
        for (int i = 0; i < round; ++i) {
            lock.leave();
            lock.enter();
        }
        lock.leave();
        waiter.join();
    }
    lock.tearDown();
}

// A thread that keeps taking the lock back cannot keep a waiter out for
// more than about the fairness while: the waiter enters while the holder
// still loops.
TEST(RequestLock, BusyHolderCannotStarveAWaiter)
{
    RequestLock lock;
    lock.setUp(1ms);
    std::atomic<bool> waiterIn{false};
    std::atomic<bool> holderLooping{false};
    std::atomic<bool> holderGaveUp{false};
    std::thread holder([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!waiterIn) {
            if (std::chrono::steady_clock::now() > limit) {
                holderGaveUp = true;
                return;
            }
            lock.enter();
            holderLooping = true;
            lock.leave();
        }
    });
    while (!holderLooping) std::this_thread::sleep_for(100us);
    lock.enter();
    waiterIn = true;
    lock.leave();
    holder.join();
    EXPECT_FALSE(holderGaveUp) << "the waiter got in only once the holder stopped";
    lock.tearDown();
}

}  // namespace

// The wait log counts an entry that found the lock free apart from one that
// waited, and the waiter's wait at least as long as the holder kept it out.
TEST(RequestLock, WaitLogHoldsEachEntrysWait)
{
    RequestLock lock;
    lock.setUp(kNeverFair);
    lock.enter();
    lock.enter();  // a nested entry is no entry of its own
    std::thread waiter([&] {
        lock.enter();
        lock.leave();
    });
    AwaitWaiters(lock, 1);
    std::this_thread::sleep_for(20ms);
    lock.leave();
    lock.leave();
    waiter.join();

    const RequestLock::Waits waits = lock.waits();
    std::uint64_t total = 0;
    for (const std::uint32_t n : waits.entries) total += n;
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(waits.entries[0], 1u);
    EXPECT_GE(waits.longestUs, 20000u);
    EXPECT_EQ(waits.percentileUs(0.5), 0u);
    EXPECT_GE(waits.percentileUs(0.999), 20000u);
    EXPECT_LE(waits.percentileUs(0.999), waits.longestUs);
    lock.tearDown();
    lock.setUp(kNeverFair);
    EXPECT_EQ(lock.waits().longestUs, 0u) << "a new set-up starts a new log";
    lock.tearDown();
}

TEST(RequestLock, WaitBucketsFollowEachOtherAndHoldTheirWaits)
{
    using Waits = RequestLock::Waits;
    std::uint64_t end = 0;
    for (std::size_t b = 1; b + 1 < RequestLock::kWaitBuckets; ++b) {
        EXPECT_GT(Waits::bucketEndUs(b), end) << b;
        end = Waits::bucketEndUs(b);
        EXPECT_EQ(Waits::bucketOf(end - 1), b) << "the last wait of bucket " << b;
        EXPECT_EQ(Waits::bucketOf(end), b + 1) << "the first wait after bucket " << b;
    }
    EXPECT_EQ(Waits::bucketOf(0), 1u);
    EXPECT_EQ(Waits::bucketOf(~std::uint64_t{0}), RequestLock::kWaitBuckets - 1);
}

TEST(RequestLock, WaitPercentileIsTheEndOfTheBucketItReaches)
{
    RequestLock::Waits waits;
    waits.longestUs = 3000;
    waits.entries[0] = 990;                                  // free
    waits.entries[RequestLock::Waits::bucketOf(10)] = 9;    // 10 to 11 µs
    waits.entries[RequestLock::Waits::bucketOf(3000)] = 1;  // 2560 to 3071 µs, the longest
    const struct {
        double share;
        std::uint64_t us;
    } cases[] = {{0.5, 0}, {0.99, 0}, {0.995, 12}, {0.999, 12}, {0.9999, 3000}, {1.0, 3000}};
    for (const auto& c : cases) EXPECT_EQ(waits.percentileUs(c.share), c.us) << c.share;
    EXPECT_EQ(RequestLock::Waits{}.percentileUs(0.999), 0u);
}
