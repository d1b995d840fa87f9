/*
 * Moves exact byte counts over a Windows pipe with overlapped I/O, under a time limit and with a
 * way to cut a transfer short from another thread. Recv and Send only supply the system call;
 * Transfer runs the shared loop of taking the direction's gate, issuing, waiting and counting.
 * Each direction has its own gate and completion event, so a read and a write can be in progress
 * together. Close raises a flag and an event that both directions watch.
 */
#include "connection.h"

#include <climits>

namespace vemo::ipc {

namespace {

constexpr std::int32_t kTimedOut = -2;
constexpr std::int32_t kBroken = -1;
constexpr std::int32_t kBadArgument = 0;

// Leaves a gate on every path out of a transfer.
class GateTurn {
public:
    // The gate must already have been entered: this only leaves it.
    explicit GateTurn(TransferGate& gate) : gate_(gate) {}
    GateTurn(const GateTurn&) = delete;
    GateTurn& operator=(const GateTurn&) = delete;
    ~GateTurn() { gate_.Leave(); }

private:
    TransferGate& gate_;
};

}  // namespace

std::shared_ptr<Connection> Connection::Adopt(UniqueHandle pipe)
{
    UniqueHandle closed = MakeEvent();
    UniqueHandle readDone = MakeEvent();
    UniqueHandle writeDone = MakeEvent();
    // The caller has given up the pipe by now, also when an event could not be made and the result
    // is null.
    if (!pipe.Valid() || !closed.Valid() || !readDone.Valid() || !writeDone.Valid()) {
        return nullptr;
    }
    return std::shared_ptr<Connection>(
        new Connection(std::move(pipe), std::move(closed), std::move(readDone), std::move(writeDone)));
}

Connection::Connection(UniqueHandle pipe, UniqueHandle closed, UniqueHandle readDone, UniqueHandle writeDone)
    : pipe_(std::move(pipe)), closedEvent_(std::move(closed))
{
    recv_.done = std::move(readDone);
    send_.done = std::move(writeDone);
}

std::int32_t Connection::Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    return Transfer(recv_, buffer != nullptr, count, timeoutMs, [&](std::uint32_t done, OVERLAPPED* overlapped) {
        return ::ReadFile(pipe_.Get(), bytes + done, count - done, nullptr, overlapped);
    });
}

std::int32_t Connection::Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return Transfer(send_, buffer != nullptr, count, timeoutMs, [&](std::uint32_t done, OVERLAPPED* overlapped) {
        return ::WriteFile(pipe_.Get(), bytes + done, count - done, nullptr, overlapped);
    });
}

void Connection::Close()
{
    // The flag goes up before the event: a transfer woken by the event then finds it set and
    // returns -1, not a timeout.
    closed_.store(true);
    ::SetEvent(closedEvent_.Get());
}

template <typename Io>
std::int32_t Connection::Transfer(Direction& direction, bool haveBuffer, std::uint32_t count,
                                  std::uint32_t timeoutMs, Io io)
{
    if (!Usable()) {
        return kBroken;
    }
    // Nothing to move succeeds without taking a turn, even with a null buffer.
    if (count == 0) {
        return 0;
    }
    // The result carries the count as a positive 32-bit value.
    if (!haveBuffer || count > static_cast<std::uint32_t>(INT32_MAX)) {
        return kBadArgument;
    }
    const Deadline deadline(timeoutMs);
    const bool wait = timeoutMs != 0;
    bool waitedForTurn = false;
    if (!direction.gate.Enter(deadline, wait, &waitedForTurn)) {
        return kTimedOut;
    }
    GateTurn turn(direction.gate);
    // Checked again because the connection may have closed or broken while this call waited for
    // its turn.
    if (!Usable()) {
        return kBroken;
    }

    // Each operation asks for everything still missing: a write is one call
    // however large, a read takes what has arrived.
    std::uint32_t done = 0;
    // If 60 of 100 bytes arrive, the next round asks for 40 at offset 60.
    while (done < count) {
        OVERLAPPED overlapped {};
        overlapped.hEvent = direction.done.Get();
        DWORD moved = 0;
        bool timedOut = false;
        if (io(done, &overlapped)) {
            if (!::GetOverlappedResult(pipe_.Get(), &overlapped, &moved, FALSE)) {
                broken_.store(true);
                return kBroken;
            }
        } else {
            if (::GetLastError() != ERROR_IO_PENDING) {
                // The peer closed, or the pipe is otherwise done for.
                broken_.store(true);
                return kBroken;
            }
            const HANDLE events[2] = {overlapped.hEvent, closedEvent_.Get()};
            const DWORD waitMs = wait ? static_cast<DWORD>(deadline.RemainingPollMs()) : 0;
            const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, waitMs);
            // Anything but completion lands here: the time ran out, Close was called or the wait
            // itself failed.
            if (woke != WAIT_OBJECT_0) {
                ::CancelIoEx(pipe_.Get(), &overlapped);
                timedOut = true;
            }
            // Waits for the cancelled operation too: the system writes into
            // overlapped until it is done. Bytes that moved before the
            // cancel count.
            if (!::GetOverlappedResult(pipe_.Get(), &overlapped, &moved, TRUE) &&
                ::GetLastError() != ERROR_OPERATION_ABORTED) {
                broken_.store(true);
                return kBroken;
            }
        }
        done += moved;
        if (closed_.load()) {
            return kBroken;
        }
        // An operation that completed with no bytes is tried again while time remains.
        if (timedOut || (moved == 0 && (!wait || deadline.Expired()))) {
            break;
        }
    }
    // Tested before the timeout, so a transfer that finished just as it was being cancelled still
    // succeeds.
    if (done == count) {
        return static_cast<std::int32_t>(count);
    }
    if (done == 0) {
        return kTimedOut;
    }
    // With 40 of 100 bytes moved, the two ends no longer agree on where the next message starts,
    // so the connection is marked broken.
    broken_.store(true);
    return kBroken;
}

}  // namespace vemo::ipc
