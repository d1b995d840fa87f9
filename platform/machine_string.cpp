#include "platform/machine_string.h"
#include "platform/platform.h"

namespace vemo::platform {

bool ReadMachineString(const char* key, const char* value, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    buffer[0] = '\0';
    if (key == nullptr) {
        return false;
    }
    return QueryMachineString(key, value, buffer, size);
}

}  // namespace vemo::platform
