// What each backend provides for ReadMachineString, which checks the
// arguments once for both: key is never null, buffer holds size > 0 bytes
// and starts empty.
#ifndef VEMO_PLATFORM_MACHINE_STRING_H
#define VEMO_PLATFORM_MACHINE_STRING_H

#include <cstddef>

namespace vemo::platform {

// Reads the value into buffer, NUL-terminated. False when the key or value
// is missing or the value does not fit; the buffer is then left empty.
bool QueryMachineString(const char* key, const char* value, char* buffer, std::size_t size);

}  // namespace vemo::platform

#endif
