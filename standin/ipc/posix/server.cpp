/*
 * Listens on a Unix socket file and hands accepted clients out as connections. Start claims the
 * name within the process, then binds under the directory lock, replacing a socket file that has
 * lost its listener. Wait polls the listener together with a wake pipe, which Stop writes to so
 * that blocked waiters return. Stop removes the socket file only if its device and inode are still
 * those that Start recorded.
 */
#include "server_impl.h"

#include "connection_impl.h"

#include "deadline.h"
#include "name_claim.h"
#include "peer_credentials.h"
#include "socket_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vemo::ipc {

namespace {

// A socket file nobody listens on any more: it is a socket, and connecting
// to it is refused.
bool IsStaleSocket(const sockaddr_un& addr)
{
    struct stat st {};
    if (::lstat(addr.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return false;
    }
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.Valid()) {
        return false;
    }
    // Only a refusal counts as stale. A live server with a full backlog gives EAGAIN to this
    // non-blocking probe, so its file is kept.
    return ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 && errno == ECONNREFUSED;
}

bool Bind(int fd, const sockaddr_un& addr)
{
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

}  // namespace

Server::Impl::Impl(UniqueFd listener, UniqueFd wakeRead, UniqueFd wakeWrite, std::string dir, std::string path,
                   dev_t device, ino_t inode)
    : listener_(std::move(listener)),
      wakeRead_(std::move(wakeRead)),
      wakeWrite_(std::move(wakeWrite)),
      dir_(std::move(dir)),
      path_(std::move(path)),
      device_(device),
      inode_(inode)
{}

Server::Impl::~Impl() { Stop(); }

std::unique_ptr<Server::Impl> Server::Impl::Start(const char* name)
{
    auto dir = ResolveSocketDir();
    if (!dir) {
        return nullptr;
    }
    const auto addr = ServerAddress(*dir, name);
    if (!addr) {
        return nullptr;
    }
    // The claim is keyed by the full socket path, the same string Stop releases later. Every early
    // return below gives it back through the destructor.
    NameClaim claim(addr->sun_path);
    if (!claim.Held()) {
        return nullptr;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    UniqueFd wakeRead(wake[0]);
    UniqueFd wakeWrite(wake[1]);
    // Non-blocking, so that a waiter that loses a client to another waiter
    // goes back to waiting instead of blocking in accept().
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.Valid()) {
        return nullptr;
    }

    // Held from the first bind until after listen: a socket that is bound but not yet listening
    // refuses connections too, so another start probing in between would take it for stale and
    // unlink it.
    const DirLock lock(*dir);
    if (!lock.Held()) {
        return nullptr;
    }
    if (!Bind(listener.Get(), *addr)) {
        if (errno != EADDRINUSE || !IsStaleSocket(*addr) || ::unlink(addr->sun_path) != 0 ||
            !Bind(listener.Get(), *addr)) {
            return nullptr;
        }
    }
    struct stat st {};
    if (::lstat(addr->sun_path, &st) != 0) {
        return nullptr;
    }
    if (::listen(listener.Get(), SOMAXCONN) != 0) {
        ::unlink(addr->sun_path);
        return nullptr;
    }
    auto server = std::make_unique<Impl>(std::move(listener), std::move(wakeRead), std::move(wakeWrite),
                                         std::move(*dir), addr->sun_path, st.st_dev, st.st_ino);
    // From here on Stop releases the name; until the server object exists, the claim has to do it.
    claim.Keep();
    return server;
}

std::shared_ptr<Connection> Server::Impl::Wait(std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    for (;;) {
        if (Stopped()) {
            return nullptr;
        }
        pollfd fds[2] = {{listener_.Get(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, deadline.RemainingPollMs());
        if (ready < 0 && errno != EINTR) {
            return nullptr;
        }
        // Checked before the listener, so a stop wins over a client that is already queued.
        if (ready > 0 && fds[1].revents != 0) {
            return nullptr;
        }
        if (ready > 0 && fds[0].revents != 0) {
            // On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so it is
            // blocking, as Connection::Impl requires.
            UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.Valid()) {
                if (IsTrustedPeer(client.Get())) {
                    return std::make_shared<Connection>(std::make_unique<Connection::Impl>(std::move(client)));
                }
                // Not ours to talk to: dropped, and the wait goes on.
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) {
                // Out of descriptors, say: the client stays queued, so pause
                // rather than spin on it.
                std::this_thread::sleep_for(
                    std::min<std::chrono::microseconds>(std::chrono::milliseconds(10), deadline.Remaining()));
            }
        }
        // Reached after a dropped client, an interrupted poll or a plain timeout. With a timeout
        // of 0 the listener is therefore polled just once.
        if (deadline.Expired()) {
            return nullptr;
        }
    }
}

void Server::Impl::Stop()
{
    // Only the first call does the work. The destructor calls Stop again, and a second pass could
    // release a name that a newer server in this process has claimed since.
    if (stopped_.exchange(true)) {
        return;
    }
    // Wait only polls the pipe and leaves the byte unread, so it stays readable and wakes all
    // waiters, not just one.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_.Get(), &byte, 1);
    {
        const DirLock lock(dir_);
        struct stat st {};
        // Another server may have taken the name since; its file stays.
        if (lock.Held() && ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == device_ &&
            st.st_ino == inode_) {
            ::unlink(path_.c_str());
        }
    }
    // Released last, so that a new start of this name in the process is refused until the old file
    // has been dealt with.
    NameClaims::Local().Release(path_);
}

}  // namespace vemo::ipc
