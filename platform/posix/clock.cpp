#include "platform/platform.h"

#include <time.h>

#include <cerrno>

namespace vemo::platform {

void SleepMs(std::uint32_t ms)
{
    timespec left{};
    left.tv_sec = static_cast<time_t>(ms / 1000);
    left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // A signal cuts nanosleep short; what is left of the wait is slept again.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

std::uint64_t MonotonicMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

LocalTime CurrentLocalTime()
{
    LocalTime result{};
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return result;
    }
    tm local{};
    if (::localtime_r(&now.tv_sec, &local) == nullptr) {
        return result;
    }
    result.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    result.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    result.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    result.day = static_cast<std::uint16_t>(local.tm_mday);
    result.hour = static_cast<std::uint16_t>(local.tm_hour);
    result.minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second has no place in the Windows layout.
    result.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    result.millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000L);
    return result;
}

}  // namespace vemo::platform
