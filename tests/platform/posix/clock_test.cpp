/*
 * Checks that a sleep lasts its full time while signals keep interrupting it, and that the local
 * time follows the TZ variable. The expected fields are worked out from the system clock and a
 * fixed offset, apart from the C library's own conversion. Both parts change state of the whole
 * process, the SIGUSR1 action and TZ, so these tests must not run side by side in one process.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

using vemo::platform::CurrentLocalTime;
using vemo::platform::LocalTime;
using vemo::platform::SleepMs;

using Clock = std::chrono::steady_clock;

void Ignore(int) {}

TEST(SleepMs, SleepsTheWholeTimeThroughSignals)
{
    struct sigaction action {};
    action.sa_handler = Ignore;  // no SA_RESTART: each signal cuts a sleep short
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> done{false};
    const pthread_t sleeper = ::pthread_self();
    // Signals the sleeping thread itself about every 10 ms, so some twenty signals fall into the
    // 200 ms.
    std::thread interrupter([&] {
        while (!done) {
            ::pthread_kill(sleeper, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto start = Clock::now();
    SleepMs(200);
    const auto slept = Clock::now() - start;
    // The thread must be stopped and joined before the old action returns: by default SIGUSR1 ends
    // the process.
    done = true;
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GE(slept, std::chrono::milliseconds(200));
    EXPECT_LT(slept, std::chrono::seconds(5));
}

struct ZoneCase {
    const char* what;
    const char* tz;
    // Hours ahead of UTC. The sign in a POSIX TZ string is the other way round, so "VMT-5" goes
    // with 5.
    int offsetHours;
};

void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.tz; }

// With a fixed zone the fields are known from the calendar of the clock.
class LocalTimeInZone : public ::testing::TestWithParam<ZoneCase> {
protected:
    // Without this the last zone would stay in force for later tests.
    void TearDown() override
    {
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST_P(LocalTimeInZone, FieldsFollowTheWindowsOrder)
{
    ::setenv("TZ", GetParam().tz, 1);
    ::tzset();
    using namespace std::chrono;
    LocalTime got{};
    sys_time<milliseconds> now;
    // Read again if the second turned between the two readings.
    for (int attempt = 0; attempt < 5; ++attempt) {
        got = CurrentLocalTime();
        now = time_point_cast<milliseconds>(system_clock::now());
        // The offsets are whole hours, so the seconds of UTC and of local time agree and can be
        // compared directly.
        if (duration_cast<seconds>(now.time_since_epoch()).count() % 60 == got.second) {
            break;
        }
    }
    // Shifts the time first and splits it as if it were UTC, so the date moves along: 23:00 with 5
    // hours added is 04:00 on the next day.
    const auto local = now + hours(GetParam().offsetHours);
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{local - day};

    EXPECT_EQ(got.year, static_cast<int>(date.year()));
    EXPECT_EQ(got.month, static_cast<unsigned>(date.month()));
    EXPECT_EQ(got.day, static_cast<unsigned>(date.day()));
    // c_encoding counts from Sunday as 0.
    EXPECT_EQ(got.dayOfWeek, weekday{day}.c_encoding());
    EXPECT_EQ(got.hour, time.hours().count());
    EXPECT_EQ(got.minute, time.minutes().count());
    EXPECT_EQ(got.second, time.seconds().count());
    EXPECT_LT(got.millisecond, 1000);
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeInZone,
                         ::testing::Values(ZoneCase{"utc", "UTC0", 0}, ZoneCase{"east", "VMT-5", 5},
                                           ZoneCase{"west", "VMT+11", -11}),
                         [](const ::testing::TestParamInfo<ZoneCase>& info) { return std::string(info.param.what); });

}  // namespace
