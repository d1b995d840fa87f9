/*
 * Sleeps and reads the local wall clock through the Windows API, taking its numbering as it is:
 * month starts at 1, dayOfWeek at 0 for Sunday.
 */
#include "platform/platform.h"

#include <windows.h>

namespace vemo::platform {

void SleepMs(std::uint32_t ms) { Sleep(ms); }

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
