// What the POSIX lock promises beyond the contract's minimum: waiters enter
// in the order in which they arrived.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using vemo::platform::ReentrantLock;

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

TEST(PosixReentrantLock, WaitersEnterInArrivalOrderAndTheLeaverQueuesBehindThem)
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
    lock.leave();
    EXPECT_EQ(lock.waiters(), 3u) << "a waiter entered while the lock was still held once";
    lock.leave();
    // Leaving hands the lock to the first waiter; entering again at once
    // must queue behind the two still waiting.
    lock.enter();
    order.push_back(0);
    lock.leave();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(lock.waiters(), 0u);
    lock.tearDown();
}

}  // namespace
