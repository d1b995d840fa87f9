/*
 * Passes the line to the debugger unchanged, adding no line break.
 */
#include "platform/platform.h"

#include <windows.h>

namespace vemo::platform {

void DebugOutput(const char* line) noexcept { OutputDebugStringA(line); }

}  // namespace vemo::platform
