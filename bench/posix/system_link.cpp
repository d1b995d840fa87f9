// The plain system floor on POSIX: a Unix socket in the transport's
// directory, under the name the transport gives the server.
#include "raw_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vemo::bench {

namespace {

// Owns the descriptor it is given and closes it when deleted. Both transfers return true only once
// the full size has moved; after a false, part of the data may already have gone through.
class SocketLink final : public Link {
public:
    explicit SocketLink(int fd) : fd_(fd) {}
    ~SocketLink() override { ::close(fd_); }

    bool Send(const void* data, std::uint32_t size) override
    {
        const auto* at = static_cast<const std::uint8_t*>(data);
        while (size > 0) {
            // A stream socket may take fewer bytes than offered: if 40 of 64 go out, the next pass
            // sends the remaining 24. Without MSG_NOSIGNAL, writing to a peer that has closed
            // would raise SIGPIPE and by default end the process; with it the call fails and false
            // is returned.
            const ssize_t n = ::send(fd_, at, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::uint32_t>(n);
        }
        return true;
    }

    bool Recv(void* data, std::uint32_t size) override
    {
        auto* at = static_cast<std::uint8_t*>(data);
        while (size > 0) {
            // MSG_WAITALL asks for the full size in one call, but a signal can still cut it short,
            // so the loop stays. A result of 0 means the peer closed the stream before the rest
            // arrived.
            const ssize_t n = ::recv(fd_, at, size, MSG_WAITALL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::uint32_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

sockaddr_un Address(const std::string& dir, const std::string& server)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s", dir.c_str(), server.c_str());
    return addr;
}

class UnixSockets final : public RawTransport {
public:
    explicit UnixSockets(std::string dir) : dir_(std::move(dir)) {}
    ~UnixSockets() override
    {
        if (listener_ >= 0) ::close(listener_);
    }
    const char* Name() const override { return "raw Unix socket"; }

    Link* Connect(const std::string& server) override
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = Address(dir_, server);
        // A failed socket call and a failed connect share this branch, so the descriptor is closed
        // only if it was opened.
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            if (fd >= 0) ::close(fd);
            return nullptr;
        }
        return new SocketLink(fd);
    }

    bool Listen(const std::string& server) override
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = Address(dir_, server);
        ::unlink(addr.sun_path);
        // The steps stop at the first failure. The descriptor stays in listener_ either way, and
        // the destructor closes it.
        return listener_ >= 0 && ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
               ::listen(listener_, 4) == 0;
    }

    Link* Accept() override
    {
        pollfd pfd{listener_, POLLIN, 0};
        // The poll limits the wait to ten seconds, which a blocking accept would not. A timeout
        // gives 0 and an error -1, and both end as null.
        if (::poll(&pfd, 1, 10000) != 1) return nullptr;
        // The close-on-exec flag is not inherited from the listening socket, so it is asked for
        // again here.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return fd < 0 ? nullptr : new SocketLink(fd);
    }

private:
    std::string dir_;
    int listener_ = -1;
};

}  // namespace

const char* const kIpcLibraryName = "libIPC";

RawTransport* SystemTransport(const std::string& ipcDir) { return new UnixSockets(ipcDir); }

}  // namespace vemo::bench
