/*
 * Checks the platform layer's sleep and local time with bounds loose enough for any system,
 * measuring sleeps on a steady clock that changes of the wall clock cannot disturb.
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
    EXPECT_LT(slept, std::chrono::seconds(5));
}

TEST(SleepMs, ZeroReturnsAtOnce)
{
    const auto start = Clock::now();
    SleepMs(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(CurrentLocalTime, FieldsAreInTheirRanges)
{
    const vemo::platform::LocalTime now = vemo::platform::CurrentLocalTime();
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    // Days of the week count from 0, so 6 is the last.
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
