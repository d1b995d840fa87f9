/*
 * Marks the owner empty before closing, so a repeated Reset does nothing.
 */
#include "standin/platform/sandbox_files.h"

#include <unistd.h>

namespace vemo::platform {

void SystemHandle::Reset()
{
    if (value_ != kNone) ::close(static_cast<int>(std::exchange(value_, kNone)));
}

}  // namespace vemo::platform
