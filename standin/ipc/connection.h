// One stream connection and its timed transfers: a socket on POSIX, a pipe
// end on Windows. The system's own part is Connection::Impl, in the
// backend's connection_impl.h.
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

#include <cstdint>
#include <memory>

namespace vemo::ipc {

class Connection {
public:
    class Impl;

    explicit Connection(std::unique_ptr<Impl> impl);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /** Receives exactly count bytes into buffer within timeoutMs (0: only
     *  what is there already). Returns a transfer result. */
    std::int32_t Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs);

    /** Takes what has arrived, up to count bytes, waiting up to timeoutMs
     *  (0: not at all) for a first byte: the number taken; -2 when nothing
     *  arrived in time; -1 when the connection is unusable; 0 for a bad
     *  argument. A partial take leaves the stream in step: the rest is read
     *  by later calls. */
    std::int32_t RecvAvailable(void* buffer, std::uint32_t count, std::uint32_t timeoutMs);

    /** The process id of the peer, 0 when the system cannot tell. */
    std::uint32_t PeerProcess() const;

    /** Sends exactly count bytes from buffer within timeoutMs (0: only what
     *  fits at once). Returns a transfer result. Never raises a signal. */
    std::int32_t Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs);

    /** Marks the connection closed and wakes transfers blocked on it; the
     *  socket or pipe itself is closed, and the peer sees the end, when the
     *  last reference to the connection goes, never under a running call. */
    void Close();

    /** The system's own part, for the backend's wait set. */
    Impl& Inside() { return *impl_; }

private:
    const std::unique_ptr<Impl> impl_;
};

}  // namespace vemo::ipc

#endif
