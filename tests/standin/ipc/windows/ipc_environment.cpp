#include "ipc_environment.h"

#include <windows.h>

#include <cstdlib>

namespace vemo::ipc::test {

void SetEnvironment(const char* name, const char* value)
{
    // Both the runtime's copy and the process's, which the transport reads.
    ::_putenv_s(name, value == nullptr ? "" : value);
    ::SetEnvironmentVariableA(name, value);
}

}  // namespace vemo::ipc::test
