#include "platform/platform.h"

namespace vemo::platform {

// No debugger channel on this system, and the library writes nowhere else.
void DebugOutput(const char*) noexcept {}

}  // namespace vemo::platform
