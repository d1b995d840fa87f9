#include "socket_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vemo::ipc {

namespace {

std::string ChosenDir()
{
    const char* dir = std::getenv("VEMO_IPC_DIR");
    if (dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        return std::string(runtime) + "/vemo-ipc";
    }
    return "/tmp/vemo-ipc-" + std::to_string(::geteuid());
}

}  // namespace

std::optional<std::string> ResolveSocketDir()
{
    std::string dir = ChosenDir();
    // A trailing slash would make lstat() follow a symlink to a directory.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return dir;
}

std::optional<sockaddr_un> ServerAddress(const std::string& dir, const char* name)
{
    sockaddr_un addr{};
    if (name == nullptr) {
        return std::nullopt;
    }
    // The scan stops past the room there is, so an unterminated or huge name
    // costs no more than that. A C string cannot hold a NUL before its end.
    const std::size_t room = sizeof(addr.sun_path);
    const std::size_t length = ::strnlen(name, room);
    // dir, '/', name and the terminating NUL must all fit.
    if (dir.size() >= room || length >= room - dir.size() - 1) {
        return std::nullopt;
    }
    if (length == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::memchr(name, '/', length) != nullptr || std::memchr(name, '\\', length) != nullptr) {
        return std::nullopt;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, dir.data(), dir.size());
    addr.sun_path[dir.size()] = '/';
    std::memcpy(addr.sun_path + dir.size() + 1, name, length);
    addr.sun_path[dir.size() + 1 + length] = '\0';
    return addr;
}

DirLock::DirLock(const std::string& dir)
{
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        return;
    }
    int rc;
    do {
        rc = ::flock(fd.Get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd_ = std::move(fd);
    }
}

}  // namespace vemo::ipc
