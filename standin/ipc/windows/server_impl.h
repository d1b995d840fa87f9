// The Windows part of a server: a pipe in this user's namespace, always with one instance
// open for the next client, so that the name is never free for someone
// else to take while the server runs.
#ifndef VEMO_IPC_WINDOWS_SERVER_IMPL_H
#define VEMO_IPC_WINDOWS_SERVER_IMPL_H

#include "server.h"
#include "pipe_security.h"
#include "transfer_gate.h"
#include "unique_handle.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vemo::ipc {

class Server::Impl {
public:
    /** Starts a server under name. Returns null when the name is refused or
     *  when any instance of its pipe exists already, whoever made it, and
     *  including the connections that a stopped server of the name handed
     *  out and that are still open. */
    static std::unique_ptr<Impl> Start(const char* name);

    Impl(std::string pipeName, std::unique_ptr<PipeSecurity> security, UniqueHandle instance, UniqueHandle connected,
         UniqueHandle stop);
    ~Impl();

    /** Waits up to timeoutMs (0: no wait) for a client running as this user,
     *  SYSTEM or an administrator and returns its connection; null when none
     *  came in time or the server is stopped. Other clients are disconnected
     *  and the wait goes on. */
    std::shared_ptr<Connection> Wait(std::uint32_t timeoutMs);

    /** Stops the server: wakes every waiter at once, makes later waits fail
     *  and closes the waiting instance, and with it a client that connected
     *  and was not taken yet. */
    void Stop();

    /** True once Stop() has run. */
    bool Stopped() const { return stopped_.load(); }

private:
    enum class Listen { kPending, kConnected, kFailed };
    Listen StartListening();
    UniqueHandle TakeClient(const Deadline& deadline);

    const std::string pipeName_;
    const std::unique_ptr<PipeSecurity> security_;
    // One waiter at a time drives the instance; the fields below are only
    // touched while this gate is held.
    TransferGate waiters_;
    UniqueHandle instance_;
    const UniqueHandle connected_;
    OVERLAPPED connect_{};
    bool pending_ = false;
    // Set once by Stop() and never reset, so every wait, present or later,
    // sees it.
    const UniqueHandle stopEvent_;
    std::atomic<bool> stopped_{false};
};

}  // namespace vemo::ipc

#endif
