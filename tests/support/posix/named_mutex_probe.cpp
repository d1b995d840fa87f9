#include "tests/support/named_mutex_probe.h"

#include <fstream>

namespace vemo::testing {

// The POSIX backend holds a named mutex as an abstract socket of that name.
bool NamedMutexExists(const std::string& name)
{
    std::ifstream unix("/proc/net/unix");
    std::string line;
    while (std::getline(unix, line)) {
        if (line.size() >= name.size() + 1 &&
            line.compare(line.size() - name.size() - 1, std::string::npos, "@" + name) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace vemo::testing
