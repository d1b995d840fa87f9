#include "platform/platform.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace vemo::platform {

namespace {

constexpr const char* kChannelVariable = "VEMO_DEBUG_FD";

// The descriptor the environment names, or -1. Only digits are taken, and
// only a number a descriptor can have.
int NamedDescriptor()
{
    const char* text = ::secure_getenv(kChannelVariable);
    if (text == nullptr || text[0] == '\0') return -1;
    long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || c - text >= 9) return -1;
        value = value * 10 + (*c - '0');
    }
    return value <= INT_MAX ? static_cast<int>(value) : -1;
}

// A channel is one end of an unnamed pair of local datagram sockets. A
// descriptor the host has since closed and reused for something else (a
// file, the connection of a system logger) is none, so the check is made
// again before each line; lines are only written when something failed.
bool IsChannel(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    int type = 0;
    socklen_t typeSize = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_DGRAM) return false;
    sockaddr_un peer {};
    socklen_t peerSize = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) return false;
    return peer.sun_family == AF_UNIX && peerSize == sizeof(sa_family_t);
}

}  // namespace

void DebugOutput(const char* line) noexcept
{
    static const int channel = NamedDescriptor();
    if (channel < 0 || line == nullptr || !IsChannel(channel)) return;
    ssize_t ignored = ::send(channel, line, std::strlen(line), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
}

bool CodeLocation(std::uintptr_t address, char* name, std::size_t size, std::uintptr_t& offset) noexcept
{
    if (size == 0) return false;
    name[0] = '\0';
    Dl_info info {};
    if (address == 0 || ::dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) return false;
    const char* file = std::strrchr(info.dli_fname, '/');
    file = file != nullptr ? file + 1 : info.dli_fname;
    // The main program's own name may be empty.
    if (file[0] == '\0') return false;
    std::strncpy(name, file, size - 1);
    name[size - 1] = '\0';
    offset = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return true;
}

}  // namespace vemo::platform
