// Paths from the build in the form Windows programs take.
#ifndef VEMO_TESTS_WINDOWS_PATH_H
#define VEMO_TESTS_WINDOWS_PATH_H

#include <string>

namespace vemo::testing {

// Backslashes for slashes; under Wine a path that starts at / lies on
// drive Z:.
inline std::string WindowsPath(std::string path)
{
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    if (!path.empty() && path[0] == '\\' && (path.size() < 2 || path[1] != '\\')) path = "Z:" + path;
    return path;
}

}  // namespace vemo::testing

#endif
