/*
 * Sets or removes an environment variable through the POSIX calls setenv and unsetenv.
 */
#include "ipc_environment.h"

#include <cstdlib>

namespace vemo::ipc::test {

void SetEnvironment(const char* name, const char* value)
{
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

}  // namespace vemo::ipc::test
