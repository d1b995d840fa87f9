#include "platform/platform.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace vemo::platform {

namespace {

// The name is held by a socket bound in the abstract namespace: the kernel
// keeps it exactly while the socket is open, it dies with the process, and
// it is never a path, whatever characters the name holds.
struct NamedMutex {
    int fd;  // -1 when another holder had the name already
};

constexpr std::size_t kAbstractRoom = sizeof(sockaddr_un::sun_path) - 1;  // after the leading NUL
constexpr std::size_t kHashDigits = 16;

std::uint64_t Fnv1a64(const char* text, std::size_t length)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Fills sun_path with NUL, then the name; a name too long for the address
// keeps its start and ends in a hash of the whole name, so that long names
// that share a start stay apart. Returns the address length.
socklen_t AbstractAddress(const char* name, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    char* const out = address.sun_path + 1;
    const std::size_t length = std::strlen(name);
    std::size_t used = length;
    if (length <= kAbstractRoom) {
        std::memcpy(out, name, length);
    } else {
        const std::size_t prefix = kAbstractRoom - kHashDigits;
        std::memcpy(out, name, prefix);
        std::uint64_t hash = Fnv1a64(name, length);
        static constexpr char kHex[] = "0123456789abcdef";
        for (std::size_t i = kHashDigits; i > 0; --i) {
            out[prefix + i - 1] = kHex[hash & 0xF];
            hash >>= 4;
        }
        used = kAbstractRoom;
    }
    // The length, not a terminator, ends an abstract name.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + used);
}

}  // namespace

MutexHandle CreateNamedMutex(const char* name)
{
    if (name == nullptr) {
        return 0;
    }
    sockaddr_un address;
    const socklen_t addressLength = AbstractAddress(name, address);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    int held = fd;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE) {
            return 0;
        }
        // Another holder has the name: still a handle, as for an existing mutex.
        held = -1;
    }
    auto* mutex = new (std::nothrow) NamedMutex{held};
    if (mutex == nullptr) {
        if (held >= 0) {
            ::close(held);
        }
        return 0;
    }
    return reinterpret_cast<MutexHandle>(mutex);
}

void CloseNamedMutex(MutexHandle mutex)
{
    if (mutex == 0) {
        return;
    }
    auto* held = reinterpret_cast<NamedMutex*>(mutex);
    if (held->fd >= 0) {
        ::close(held->fd);
    }
    delete held;
}

}  // namespace vemo::platform
