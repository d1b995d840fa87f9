/*
 * Checks the platform layer's sleep and microsecond counter against the standard steady clock, and
 * its local time against plain calendar ranges.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using vemo::platform::SleepMs;

using Clock = std::chrono::steady_clock;

TEST(SleepMs, SleepsAboutTheTimeAsked)
{
    const auto start = Clock::now();
    SleepMs(200);
    const auto slept = Clock::now() - start;
    // Windows timers may fire up to one tick (about 16 ms) early.
    EXPECT_GE(slept, std::chrono::milliseconds(180));
    // Loose on purpose of load: a busy machine may wake the thread late, so only a grossly long
    // sleep fails.
    EXPECT_LT(slept, std::chrono::seconds(5));
}

TEST(SleepMs, ZeroReturnsAtOnce)
{
    const auto start = Clock::now();
    SleepMs(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(MonotonicMicroseconds, MovesWithTheSteadyClock)
{
    const std::uint64_t before = vemo::platform::MonotonicMicroseconds();
    const auto start = Clock::now();
    SleepMs(50);
    // Both ends read the counter first and the steady clock second, so the two spans are shifted
    // alike and the gaps between readings largely cancel.
    const std::uint64_t after = vemo::platform::MonotonicMicroseconds();
    const auto slept = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    // Fatal, because the unsigned difference below would wrap to a huge value if the counter ran
    // backwards.
    ASSERT_GE(after, before);
    // Within a few milliseconds of what the standard clock saw.
    EXPECT_NEAR(static_cast<double>(after - before), static_cast<double>(slept), 5000.0);
}

TEST(CurrentLocalTime, FieldsAreInTheirRanges)
{
    const vemo::platform::LocalTime now = vemo::platform::CurrentLocalTime();
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_LE(now.dayOfWeek, 6);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    // 60 leaves room for a leap second.
    EXPECT_LE(now.second, 60);
    EXPECT_LE(now.millisecond, 999);
}

}  // namespace
