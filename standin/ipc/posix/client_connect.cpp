/*
 * Turns a server name into a socket address and tries to connect to it until an attempt succeeds,
 * fails for good or the budget is spent. One Deadline covers both the waiting inside an attempt
 * and the pauses between attempts, and an attempt reports whether another is worth making. A
 * connected socket becomes a Connection only after its peer has passed the credential check.
 */
#include "client_connect.h"

#include "connection_impl.h"

#include "peer_credentials.h"
#include "socket_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vemo::ipc {

namespace {

enum class Attempt { kConnected, kRetry, kFailed };

// One non-blocking connect, so that a server with a full backlog cannot
// hold the caller past its deadline.
Attempt TryConnect(const sockaddr_un& addr, const Deadline& deadline, UniqueFd* out)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        return Attempt::kFailed;
    }
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        int error = errno;
        // While the connect is still under way, poll waits until the socket is writable; SO_ERROR
        // then overwrites error with the outcome, 0 for success.
        if (error == EINPROGRESS) {
            pollfd pfd{fd.Get(), POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&pfd, 1, deadline.RemainingPollMs());
            } while (ready < 0 && errno == EINTR && !deadline.Expired());
            socklen_t length = sizeof(error);
            if (ready <= 0 || ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                return Attempt::kRetry;
            }
        }
        if (error != 0) {
            // No server yet, one that is gone, or one that has no room now.
            const bool worthRetry = error == ENOENT || error == ECONNREFUSED || error == EAGAIN ||
                                    error == EWOULDBLOCK || error == EINTR || error == EINPROGRESS;
            return worthRetry ? Attempt::kRetry : Attempt::kFailed;
        }
    }
    // Transfers need a blocking socket: with O_NONBLOCK left on, the kernel timeouts would not
    // make them wait, and they would spin on EAGAIN until their deadline.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Attempt::kFailed;
    }
    *out = std::move(fd);
    return Attempt::kConnected;
}

}  // namespace

std::shared_ptr<Connection> ConnectToServer(const char* name, std::uint32_t timeoutMs)
{
    const auto dir = ResolveSocketDir();
    if (!dir) {
        return nullptr;
    }
    const auto addr = ServerAddress(*dir, name);
    if (!addr) {
        return nullptr;
    }
    const Deadline deadline(timeoutMs);
    // Short first pauses catch a server that is just starting; the longer
    // later ones keep a long wait cheap.
    auto pause = std::chrono::milliseconds(1);
    constexpr auto kLongestPause = std::chrono::milliseconds(20);
    for (;;) {
        UniqueFd fd;
        const Attempt attempt = TryConnect(*addr, deadline, &fd);
        if (attempt == Attempt::kConnected) {
            if (!IsTrustedPeer(fd.Get())) {
                return nullptr;
            }
            return std::make_shared<Connection>(std::make_unique<Connection::Impl>(std::move(fd)));
        }
        // With a timeout of 0 the deadline has already passed here, so one attempt is all there
        // is.
        if (attempt == Attempt::kFailed || deadline.Expired()) {
            return nullptr;
        }
        // The pauses run 1, 2, 4, 8, 16 and then 20 ms, each cut to the time left. A sleep that
        // ends at the deadline is still followed by one last attempt.
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(pause, deadline.Remaining()));
        pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
    }
}

}  // namespace vemo::ipc
