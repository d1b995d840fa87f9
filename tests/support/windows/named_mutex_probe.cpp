/*
 * Tells whether a named mutex exists by opening it, never creating it, then closing it.
 */
#include "tests/support/named_mutex_probe.h"

#include <windows.h>

namespace vemo::testing {

bool NamedMutexExists(const std::string& name)
{
    HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (mutex == nullptr) {
        return false;
    }
    ::CloseHandle(mutex);
    return true;
}

}  // namespace vemo::testing
