#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using vemo::platform::ReentrantLock;

// Static like the library's own, so it is used without any constructor run.
ReentrantLock g_lock;

void SettleBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(ReentrantLock, HolderEntersTwiceAndOthersWaitUntilItLeftTwice)
{
    ASSERT_FALSE(g_lock.ready());
    g_lock.setUp();
    ASSERT_TRUE(g_lock.ready());

    g_lock.enter();
    g_lock.enter();
    // A second set-up while the lock is held must leave the holder's lock be.
    g_lock.setUp();

    std::atomic<bool> waiting{false};
    std::atomic<bool> entered{false};
    std::thread other([&] {
        waiting = true;
        g_lock.enter();
        entered = true;
        g_lock.leave();
    });
    while (!waiting) {
        std::this_thread::yield();
    }
    SettleBriefly();
    EXPECT_FALSE(entered) << "entered while held twice";
    g_lock.leave();
    SettleBriefly();
    EXPECT_FALSE(entered) << "entered while still held once";
    g_lock.leave();
    other.join();
    EXPECT_TRUE(entered);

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

}  // namespace
