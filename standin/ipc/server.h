// A named server: a listening socket file on POSIX, a pipe kept open for the
// next client on Windows. The system's own part is Server::Impl, in the
// backend's server_impl.h, which also says whose clients are taken.
#ifndef VEMO_IPC_SERVER_H
#define VEMO_IPC_SERVER_H

#include "connection.h"

#include <cstdint>
#include <memory>

namespace vemo::ipc {

class Server {
public:
    class Impl;

    /** Starts a server under name. Returns null when the name is refused or
     *  when a live server already has it. */
    static std::shared_ptr<Server> Start(const char* name);

    explicit Server(std::unique_ptr<Impl> impl);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    /** Stops the server. */
    ~Server();

    /** Waits up to timeoutMs (0: no wait) for a client that the system lets
     *  in and returns its connection; null when none came in time or the
     *  server is stopped. Other clients are turned away and the wait goes
     *  on. */
    std::shared_ptr<Connection> Wait(std::uint32_t timeoutMs);

    /** Stops the server: wakes every waiter at once and makes later waits
     *  fail. */
    void Stop();

    /** True once Stop() has run. */
    bool Stopped() const;

private:
    const std::unique_ptr<Impl> impl_;
};

}  // namespace vemo::ipc

#endif
