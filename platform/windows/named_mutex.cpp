#include "platform/platform.h"

#include <windows.h>

namespace vemo::platform {

// Mutex names live in the kernel's object namespace, never in the file
// system. An existing mutex of the name still gives a handle to it.
MutexHandle CreateNamedMutex(const char* name)
{
    if (name == nullptr) {
        return 0;
    }
    return reinterpret_cast<MutexHandle>(CreateMutexA(nullptr, FALSE, name));
}

void CloseNamedMutex(MutexHandle mutex)
{
    if (mutex != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(mutex));
    }
}

}  // namespace vemo::platform
