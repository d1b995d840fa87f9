#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using vemo::platform::ReentrantLock;

// Static like the library's own, so it is used without any constructor run.
ReentrantLock g_lock;

void AwaitWaiters(const ReentrantLock& lock, std::uint32_t count);

TEST(ReentrantLock, HolderEntersTwiceAndOthersWaitUntilItLeftTwice)
{
    ASSERT_FALSE(g_lock.ready());
    g_lock.setUp();
    ASSERT_TRUE(g_lock.ready());

    g_lock.enter();
    g_lock.enter();
    // A second set-up while the lock is held must leave the holder's lock be.
    g_lock.setUp();

    std::atomic<bool> released{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> enteredBeforeRelease{false};
    std::thread other([&] {
        g_lock.enter();
        enteredBeforeRelease = !released.load();
        entered = true;
        g_lock.leave();
    });
    // Queued in enter(): it has tried and is kept out.
    AwaitWaiters(g_lock, 1);
    if (HasFatalFailure()) {
        g_lock.leave();
        g_lock.leave();
        other.join();
        return;
    }
    EXPECT_FALSE(entered) << "entered while held twice";
    g_lock.leave();
    // A lock freed by the first leave lets the queued waiter in as soon as
    // it wakes: give it that long, and whenever it comes, the order tells.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_lock.waiters(), 1u) << "the waiter left the queue while the lock was still held once";
    released = true;
    g_lock.leave();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(enteredBeforeRelease) << "entered while still held once";

    g_lock.tearDown();
    EXPECT_FALSE(g_lock.ready());
}

TEST(ReentrantLock, CanBeSetUpAgainAfterTearDown)
{
    ReentrantLock lock;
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

TEST(ReentrantLock, ManyThreadsNestedNeverOverlap)
{
    ReentrantLock lock;
    lock.setUp();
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
    lock.tearDown();
}

// Waits until the lock has that many waiters; a waiter counts from the
// moment it is queued, so the order of arrival is known, not guessed.
void AwaitWaiters(const ReentrantLock& lock, std::uint32_t count)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lock.waiters() < count) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "waiters never arrived";
        std::this_thread::yield();
    }
}

// A thread takes the lock for a turn of a few milliseconds; once its turn is
// over, leaving hands the lock to the first waiter, and entering again queues
// behind the others. The waiters here leave within their turn and never come
// back: each next one must still get the lock.
TEST(ReentrantLock, AfterTheTurnWaitersEnterInArrivalOrderAndTheLeaverQueuesBehindThem)
{
    ReentrantLock lock;
    lock.setUp();
    lock.enter();
    lock.enter();
    std::vector<int> order;  // written only while holding the lock
    std::vector<std::thread> threads;
    for (int i = 1; i <= 3; ++i) {
        threads.emplace_back([&, i] {
            lock.enter();
            order.push_back(i);
            lock.leave();
        });
        AwaitWaiters(lock, static_cast<std::uint32_t>(i));
    }
    // Far past the end of the holder's turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lock.leave();
    EXPECT_EQ(lock.waiters(), 3u) << "a waiter entered while the lock was still held once";
    lock.leave();
    lock.enter();
    order.push_back(0);
    lock.leave();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(lock.waiters(), 0u);
    lock.tearDown();
}

// A holder that leaves within its turn and does not come back must not keep
// the waiter out for longer than the turn, also when it had come back at once
// before and so kept the lock for itself when it left.
TEST(ReentrantLock, WaiterGetsTheLockWhenTheHolderLeavesForGood)
{
    ReentrantLock lock;
    lock.setUp();
    for (int round = 0; round < 20; ++round) {
        lock.enter();
        std::thread waiter([&] {
            lock.enter();
            lock.leave();
        });
        AwaitWaiters(lock, 1);
        if (round % 2 == 1) {
            lock.leave();
            lock.enter();
        }
        lock.leave();
        waiter.join();
    }
    lock.tearDown();
}

}  // namespace
