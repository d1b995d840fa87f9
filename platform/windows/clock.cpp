#include "platform/platform.h"

#include <windows.h>

namespace vemo::platform {

void SleepMs(std::uint32_t ms) { Sleep(ms); }

std::uint64_t MonotonicMicroseconds()
{
    // Both are read from memory the system keeps up to date.
    LARGE_INTEGER frequency{};
    LARGE_INTEGER now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const std::uint64_t perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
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
