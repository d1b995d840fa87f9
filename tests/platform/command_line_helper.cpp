// Writes the command line as the platform layer sees it, for the tests.
#include "platform/platform.h"

#include <cstdio>

int main()
{
    const std::string line = vemo::platform::CommandLine();
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}
