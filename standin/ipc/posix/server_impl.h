// The POSIX part of a server: a listening socket file in the socket
// directory.
#ifndef VEMO_IPC_POSIX_SERVER_IMPL_H
#define VEMO_IPC_POSIX_SERVER_IMPL_H

#include "server.h"
#include "unique_fd.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vemo::ipc {

class Server::Impl {
public:
    /** Starts a server under name. Returns null when the name or the socket
     *  directory is refused, or when a live server already has the name. A
     *  socket file left by a server that is gone is replaced; a file of any
     *  other kind is left alone and the name refused. */
    static std::unique_ptr<Impl> Start(const char* name);

    Impl(UniqueFd listener, UniqueFd wakeRead, UniqueFd wakeWrite, std::string dir, std::string path, dev_t device,
         ino_t inode);
    ~Impl();

    /** Waits up to timeoutMs (0: no wait) for a client running as this user
     *  or root and returns its connection; null when none came in time or
     *  the server is stopped. Other clients are closed and the wait goes on. */
    std::shared_ptr<Connection> Wait(std::uint32_t timeoutMs);

    /** Stops the server: wakes every waiter at once, makes later waits fail
     *  and removes the socket file if it is still the one made here. */
    void Stop();

    /** True once Stop() has run. */
    bool Stopped() const { return stopped_.load(); }

private:
    const UniqueFd listener_;
    // Written once by Stop() and never drained, so it stays readable and
    // every wait, present or later, sees it.
    const UniqueFd wakeRead_;
    const UniqueFd wakeWrite_;
    const std::string dir_;
    const std::string path_;
    const dev_t device_;
    const ino_t inode_;
    std::atomic<bool> stopped_{false};
};

}  // namespace vemo::ipc

#endif
