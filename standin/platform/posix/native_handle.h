// The descriptor a SystemHandle holds, in the type the system calls take.
#ifndef VEMO_PLATFORM_POSIX_TOOLS_NATIVE_HANDLE_H
#define VEMO_PLATFORM_POSIX_TOOLS_NATIVE_HANDLE_H

#include "standin/platform/sandbox_files.h"

namespace vemo::platform {

inline int Descriptor(const SystemHandle& handle) { return static_cast<int>(handle.Get()); }

}  // namespace vemo::platform

#endif
