/*
 * Copies the whole command line, unsplit; a null one becomes empty.
 */
#include "platform/platform.h"

#include <windows.h>

namespace vemo::platform {

std::string CommandLine()
{
    const char* line = GetCommandLineA();
    return line != nullptr ? std::string(line) : std::string();
}

}  // namespace vemo::platform
