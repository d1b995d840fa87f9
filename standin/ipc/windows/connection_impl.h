// The Windows part of a connection: a pipe end opened for overlapped I/O.
//
// Writes go out through a buffer of the connection's own and are never
// cancelled: a pipe may hand part of a pending write to the reader and still
// report nothing written once the write is cancelled, which would leave the
// stream unframed with nobody knowing. A write still pending when the timeout
// strikes stays in flight and its bytes count as sent, as bytes taken into a
// socket's buffer do; the next send waits for it first.
#ifndef VEMO_IPC_WINDOWS_CONNECTION_IMPL_H
#define VEMO_IPC_WINDOWS_CONNECTION_IMPL_H

#include "connection.h"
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

class Connection::Impl {
public:
    /** Takes a connected pipe end opened for overlapped I/O; null when the
     *  events it needs cannot be made (the pipe is closed then). */
    static std::shared_ptr<Connection> Adopt(UniqueHandle pipe);

    Impl(UniqueHandle pipe, UniqueHandle closed, UniqueHandle readDone, UniqueHandle writeDone, UniqueHandle aheadDone);
    ~Impl();

    std::int32_t Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs);
    std::int32_t Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs);
    std::int32_t RecvAvailable(void* buffer, std::uint32_t count, std::uint32_t timeoutMs);
    std::uint32_t PeerProcess() const;
    void Close();
    /** False once closed here or broken. */
    bool Usable() const { return !closed_.load() && !broken_.load(); }

    /** Arms a read of one byte ahead for a wait set: its completion is
     *  queued to port under key, and the byte goes to the next Recv. A
     *  connection that has a byte ahead already or cannot be read any more
     *  is queued at once. False while a Recv runs or when the connection
     *  belongs to another port. */
    bool Arm(HANDLE port, ULONG_PTR key);

    /** True for the completion of this connection's read ahead. */
    bool IsReadAhead(const OVERLAPPED* overlapped) const { return overlapped == &ahead_.overlapped; }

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

    // The byte read ahead for a wait set; only touched while the receiving
    // gate is held, or in the destructor.
    struct ReadAhead {
        OVERLAPPED overlapped{};
        UniqueHandle done;
        std::uint8_t byte = 0;
        bool pending = false;  // the read is in flight
        bool held = false;     // the byte came and is not yet handed on
        HANDLE port = nullptr;
    };

    enum class Wait { kDone, kPending, kClosed, kFailed };

    // Enters the direction's gate: nullopt when the transfer may go on, with
    // the gate held; else its result.
    std::optional<std::int32_t> Begin(Direction& direction, const Deadline& deadline, bool wait);
    Wait WaitForWrite(const Deadline& deadline, bool wait);
    // Ends a pending read ahead within the deadline; kDone when the receive
    // may go on, with the byte held if it came.
    Wait SettleReadAhead(const Deadline& deadline, bool wait);
    // Settles the read ahead and puts its byte first in bytes (done 1):
    // nullopt when the receive may go on; else its result.
    std::optional<std::int32_t> TakeReadAhead(std::uint8_t* bytes, const Deadline& deadline, bool wait,
                                              std::uint32_t& done);

    const UniqueHandle pipe_;
    // Set by Close(); every wait of a transfer watches it too.
    const UniqueHandle closedEvent_;
    std::atomic<bool> closed_{false};
    // Set once the stream cannot carry another transfer: the peer went, or
    // a transfer stopped halfway.
    std::atomic<bool> broken_{false};
    Direction recv_;
    Direction send_;
    ReadAhead ahead_;
};

}  // namespace vemo::ipc

#endif
