// One stream connection and its timed transfers.
//
// A transfer moves exactly the byte count or fails. Transfer results: the
// count on success; -2 when the timeout passed with nothing moved (the
// connection stays usable); -1 when the peer closed or reset, when the
// connection was closed here, or when a timeout struck after part of the
// bytes had moved. In that last case the stream has lost its framing, so
// every later transfer on the connection gives -1 too. 0 means a bad
// argument (no buffer, or a count that the result cannot express).
#ifndef VEMO_IPC_CONNECTION_H
#define VEMO_IPC_CONNECTION_H

#include "deadline.h"
#include "transfer_gate.h"
#include "unique_fd.h"

#include <atomic>
#include <cstdint>

namespace vemo::ipc {

class Connection {
public:
    /** Takes a connected, blocking stream socket. */
    explicit Connection(UniqueFd fd) : fd_(std::move(fd)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /** Receives exactly count bytes into buffer within timeoutMs (0: only
     *  what is there already). Returns a transfer result. */
    std::int32_t Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs);

    /** Sends exactly count bytes from buffer within timeoutMs (0: only what
     *  fits at once). Returns a transfer result. Never raises SIGPIPE. */
    std::int32_t Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs);

    /** Marks the connection closed and shuts the socket down, which wakes
     *  transfers blocked on it; the descriptor itself is closed when the last
     *  reference to the connection goes, never under a running call. */
    void Close();

private:
    // One direction: its gate, and the kernel timeout last set for it, which
    // is only touched while the gate is held.
    struct Direction {
        TransferGate gate;
        long long kernelTimeoutUs = -1;
    };

    template <typename Io>
    std::int32_t Transfer(Direction& direction, int timeoutOption, bool haveBuffer, std::uint32_t count,
                          std::uint32_t timeoutMs, Io io);
    bool SetKernelTimeout(Direction& direction, int timeoutOption, long long leftUs, bool fullBudget);
    bool Usable() const { return !closed_.load() && !broken_.load(); }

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
