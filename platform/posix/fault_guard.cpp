#include "platform/platform.h"

namespace vemo::platform {

// A processor fault here is a signal, and a library must leave its host's
// signals alone: the body simply runs.
bool RunFaultGuarded(void (*body)(void*), void* context) noexcept
{
    body(context);
    return true;
}

FaultCleanup::FaultCleanup(void (*cleanup)(void*), void* context) noexcept : cleanup_(cleanup), context_(context) {}

FaultCleanup::~FaultCleanup() = default;

}  // namespace vemo::platform
