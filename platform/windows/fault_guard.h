// The Windows backend's guard against processor faults, shared by the
// copies of foreign memory and the calls into foreign code.
#ifndef VEMO_PLATFORM_WINDOWS_FAULT_GUARD_H
#define VEMO_PLATFORM_WINDOWS_FAULT_GUARD_H

#include "platform/platform.h"

namespace vemo::platform::windows {

// Runs body(context). True when body returned; false when a processor
// fault of error severity (a bad address, an illegal instruction, a division
// by zero, or an exception of the system's kind raised by foreign code)
// ended it, with fault filled in and body's frames dropped; the handlers
// that foreign code linked inside body are unwound by the system. body must
// let no C++ exception out and hold nothing that needs a destructor.
bool RunGuarded(void (*body)(void*), void* context, ForeignFault& fault) noexcept;

}  // namespace vemo::platform::windows

#endif
