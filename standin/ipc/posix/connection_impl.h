// The POSIX part of a connection: a connected stream socket, its two
// directions and the kernel timeouts set on them.
#ifndef VEMO_IPC_POSIX_CONNECTION_IMPL_H
#define VEMO_IPC_POSIX_CONNECTION_IMPL_H

#include "connection.h"
#include "deadline.h"
#include "transfer_gate.h"
#include "unique_fd.h"

#include <atomic>
#include <cstdint>

namespace vemo::ipc {

class Connection::Impl {
public:
    /** Takes a connected, blocking stream socket. */
    explicit Impl(UniqueFd fd) : fd_(std::move(fd)) {}

    std::int32_t Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs);
    /** Never raises SIGPIPE. */
    std::int32_t Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs);
    std::int32_t RecvAvailable(void* buffer, std::uint32_t count, std::uint32_t timeoutMs);
    std::uint32_t PeerProcess() const;
    /** Shuts the socket down, which wakes transfers blocked on it. */
    void Close();
    /** The socket, for waiting on it; it stays open as long as the
     *  connection does. */
    int Descriptor() const { return fd_.Get(); }
    /** False once closed here or broken. */
    bool Usable() const { return !closed_.load() && !broken_.load(); }

private:
    // One direction: its gate, and the kernel timeout last set for it, which
    // is only touched while the gate is held.
    struct Direction {
        TransferGate gate;
        long long kernelTimeoutUs = -1;
    };

    template <typename Io>
    std::int32_t Transfer(Direction& direction, int timeoutOption, std::uint32_t count, std::uint32_t timeoutMs, Io io);
    bool SetKernelTimeout(Direction& direction, int timeoutOption, long long leftUs, bool fullBudget);

    const UniqueFd fd_;
    std::atomic<bool> closed_{false};
    // Set once the stream cannot carry another transfer: the peer went, or
    // a transfer stopped halfway.
    std::atomic<bool> broken_{false};
    Direction recv_;
    Direction send_;
};

}  // namespace vemo::ipc

#endif
