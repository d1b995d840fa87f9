// The handle a SystemHandle holds, in the type the system calls take.
#ifndef VEMO_PLATFORM_WINDOWS_TOOLS_NATIVE_HANDLE_H
#define VEMO_PLATFORM_WINDOWS_TOOLS_NATIVE_HANDLE_H

#include "standin/platform/sandbox_files.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vemo::platform {

inline HANDLE Native(const SystemHandle& handle) { return reinterpret_cast<HANDLE>(handle.Get()); }

}  // namespace vemo::platform

#endif
