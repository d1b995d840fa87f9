// The descriptors this process has open, to catch leaks and missing
// close-on-exec flags.
#ifndef VEMO_TESTS_PLATFORM_OPEN_DESCRIPTORS_H
#define VEMO_TESTS_PLATFORM_OPEN_DESCRIPTORS_H

#include <dirent.h>

#include <cstdlib>
#include <set>

inline std::set<int> OpenDescriptors()
{
    std::set<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return fds;
    }
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = std::atoi(entry->d_name);
        if (fd != own) {
            fds.insert(fd);
        }
    }
    ::closedir(dir);
    return fds;
}

#endif
