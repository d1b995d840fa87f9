// Writes the command line as the platform layer sees it, for the tests.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main()
{
    char* line = vemo::platform::CommandLine();
    if (line == nullptr) return 1;
    std::fwrite(line, 1, std::strlen(line), stdout);
    std::free(line);
    return 0;
}
