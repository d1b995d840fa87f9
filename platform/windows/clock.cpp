#include "platform/platform.h"

#include <windows.h>

namespace vemo::platform {

void SleepMs(std::uint32_t ms) { Sleep(ms); }

std::uint64_t MonotonicMicroseconds()
{
    // The counter's frequency is fixed at boot.
    static const std::uint64_t perSecond = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
    // Split, so that ticks * 1000000 cannot overflow.
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

LocalTime CurrentLocalTime()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    LocalTime result{};
    result.year = now.wYear;
    result.month = now.wMonth;
    result.dayOfWeek = now.wDayOfWeek;
    result.day = now.wDay;
    result.hour = now.wHour;
    result.minute = now.wMinute;
    result.second = now.wSecond;
    result.millisecond = now.wMilliseconds;
    return result;
}

}  // namespace vemo::platform
