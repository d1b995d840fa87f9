// Windows backend of the sandbox's file access. Nothing here runs it: it is
// cross-built as a check, and kept plain so that it can be judged by reading.
#include "standin/platform/sandbox_files.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vemo::platform {

void SystemHandle::Reset()
{
    if (value_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(value_, kNone)));
}

}  // namespace vemo::platform
