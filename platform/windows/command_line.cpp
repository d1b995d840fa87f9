#include "platform/platform.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace vemo::platform {

char* CommandLine()
{
    const char* line = GetCommandLineA();
    if (line == nullptr) line = "";
    const std::size_t size = std::strlen(line) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, line, size);
    return copy;
}

}  // namespace vemo::platform
