// One connected pipe end and its timed transfers.
//
// A transfer moves exactly the byte count or fails. Transfer results: the
// count on success; -2 when the timeout passed with nothing moved (the
// connection stays usable); -1 when the peer closed, when the connection was
// closed here, or when a timeout struck after part of the bytes had moved.
// In that last case the stream has lost its framing, so every later transfer
// on the connection gives -1 too. 0 means a bad argument (no buffer, or a
// count that the result cannot express).
//
// Writes go out through a buffer of the connection's own and are never
// cancelled: a pipe may hand part of a pending write to the reader and still
// report nothing written once the write is cancelled, which would leave the
// stream unframed with nobody knowing. A write still pending when the timeout
// strikes stays in flight and its bytes count as sent, as bytes taken into a
// socket's buffer do; the next send waits for it first.
#ifndef VEMO_IPC_CONNECTION_H
#define VEMO_IPC_CONNECTION_H

#include "deadline.h"
#include "transfer_gate.h"
#include "unique_handle.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vemo::ipc {

class Connection {
public:
    /** Takes a connected pipe end opened for overlapped I/O; null when the
     *  events it needs cannot be made (the pipe is closed then). */
    static std::shared_ptr<Connection> Adopt(UniqueHandle pipe);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /** Receives exactly count bytes into buffer within timeoutMs (0: only
     *  what is there already). Returns a transfer result. */
    std::int32_t Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs);

    /** Sends exactly count bytes from buffer within timeoutMs (0: only what
     *  fits at once). Returns a transfer result. */
    std::int32_t Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs);

    /** Marks the connection closed and wakes transfers blocked on it; the
     *  pipe itself is closed, and the peer sees the end, when the last
     *  reference to the connection goes, never under a running call. */
    void Close();

private:
    // One direction: its gate and the event its overlapped operations
    // signal. Everything but the gate is only touched while the gate is
    // held, or in the destructor.
    struct Direction {
        TransferGate gate;
        UniqueHandle done;
        // The write in flight, and the bytes it was given; sends only.
        OVERLAPPED overlapped{};
        bool inFlight = false;
        DWORD inFlightBytes = 0;
        std::vector<std::uint8_t> staging;
    };

    enum class Wait { kDone, kPending, kClosed, kFailed };

    Connection(UniqueHandle pipe, UniqueHandle closed, UniqueHandle readDone, UniqueHandle writeDone);

    // Checks the arguments and enters the direction's gate: nullopt when the
    // transfer may go on, with the gate held; else its result.
    std::optional<std::int32_t> Begin(Direction& direction, bool haveBuffer, std::uint32_t count,
                                      const Deadline& deadline, bool wait);
    Wait WaitForWrite(const Deadline& deadline, bool wait);
    bool Usable() const { return !closed_.load() && !broken_.load(); }

    const UniqueHandle pipe_;
    // Set by Close(); every wait of a transfer watches it too.
    const UniqueHandle closedEvent_;
    std::atomic<bool> closed_{false};
    // Set once the stream cannot carry another transfer: the peer went, or
    // a transfer stopped halfway.
    std::atomic<bool> broken_{false};
    Direction recv_;
    Direction send_;
};

}  // namespace vemo::ipc

#endif
