#include "connection_impl.h"
#include "transfer_result.h"

#include <algorithm>
#include <cstring>

namespace vemo::ipc {

namespace {

// The most one write carries; a larger send takes several, each copied into
// the connection's buffer first.
constexpr std::uint32_t kLargestWrite = 1u << 20;

DWORD WaitMs(const Deadline& deadline, bool wait) { return wait ? static_cast<DWORD>(deadline.RemainingPollMs()) : 0; }

// An event with its low bit set keeps the completion of the operation off a
// completion port the pipe may belong to: only the read ahead goes there.
HANDLE Unqueued(HANDLE event) { return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1); }

}  // namespace

std::shared_ptr<Connection> Connection::Impl::Adopt(UniqueHandle pipe)
{
    UniqueHandle closed = MakeEvent();
    UniqueHandle readDone = MakeEvent();
    UniqueHandle writeDone = MakeEvent();
    UniqueHandle aheadDone = MakeEvent();
    if (!pipe.Valid() || !closed.Valid() || !readDone.Valid() || !writeDone.Valid() || !aheadDone.Valid()) {
        return nullptr;
    }
    return std::make_shared<Connection>(std::make_unique<Impl>(std::move(pipe), std::move(closed), std::move(readDone),
                                                               std::move(writeDone), std::move(aheadDone)));
}

Connection::Impl::Impl(UniqueHandle pipe, UniqueHandle closed, UniqueHandle readDone, UniqueHandle writeDone,
                       UniqueHandle aheadDone)
    : pipe_(std::move(pipe)), closedEvent_(std::move(closed))
{
    recv_.done = std::move(readDone);
    send_.done = std::move(writeDone);
    ahead_.done = std::move(aheadDone);
}

Connection::Impl::~Impl()
{
    // The system writes into the overlapped block and reads the buffer until
    // the write is over, so both must outlive it.
    if (send_.inFlight) {
        ::CancelIoEx(pipe_.Get(), &send_.overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(pipe_.Get(), &send_.overlapped, &ignored, TRUE);
    }
    if (ahead_.pending) {
        ::CancelIoEx(pipe_.Get(), &ahead_.overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(pipe_.Get(), &ahead_.overlapped, &ignored, TRUE);
    }
}

bool Connection::Impl::Arm(HANDLE port, ULONG_PTR key)
{
    bool waited = false;
    if (!recv_.gate.Enter(Deadline(0), false, &waited)) {
        return false;
    }
    GateTurn turn(recv_.gate);
    if (ahead_.port == nullptr) {
        // For good: a handle cannot leave its port again.
        if (::CreateIoCompletionPort(pipe_.Get(), port, key, 0) == nullptr) {
            return false;
        }
        ahead_.port = port;
    } else if (ahead_.port != port) {
        return false;
    }
    if (ahead_.pending) {
        return true;
    }
    if (!ahead_.held && Usable()) {
        ahead_.overlapped = OVERLAPPED{};
        ahead_.overlapped.hEvent = ahead_.done.Get();
        if (!::ReadFile(pipe_.Get(), &ahead_.byte, 1, nullptr, &ahead_.overlapped)) {
            if (::GetLastError() == ERROR_IO_PENDING) {
                // Its completion reaches the port.
                ahead_.pending = true;
                return true;
            }
            broken_.store(true);
        } else {
            DWORD moved = 0;
            ahead_.held = ::GetOverlappedResult(pipe_.Get(), &ahead_.overlapped, &moved, FALSE) && moved == 1;
        }
    }
    // Ready now: told at once. A completion the system queues as well only
    // makes a second report, which a wait set's user takes as no news.
    return ::PostQueuedCompletionStatus(port, 0, key, &ahead_.overlapped) != 0;
}

Connection::Impl::Wait Connection::Impl::SettleReadAhead(const Deadline& deadline, bool wait)
{
    if (!ahead_.pending) {
        return Wait::kDone;
    }
    const HANDLE events[2] = {ahead_.done.Get(), closedEvent_.Get()};
    const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, WaitMs(deadline, wait));
    if (woke == WAIT_OBJECT_0 + 1) {
        // Still in flight; the destructor ends it.
        return Wait::kClosed;
    }
    const bool timedOut = woke != WAIT_OBJECT_0;
    if (timedOut) {
        ::CancelIoEx(pipe_.Get(), &ahead_.overlapped);
    }
    DWORD moved = 0;
    const bool finished = ::GetOverlappedResult(pipe_.Get(), &ahead_.overlapped, &moved, TRUE) != 0;
    ahead_.pending = false;
    if (!finished && ::GetLastError() != ERROR_OPERATION_ABORTED) {
        return Wait::kFailed;
    }
    ahead_.held = moved == 1;
    return timedOut && !ahead_.held ? Wait::kPending : Wait::kDone;
}

void Connection::Impl::Close()
{
    closed_.store(true);
    ::SetEvent(closedEvent_.Get());
}

std::optional<std::int32_t> Connection::Impl::Begin(Direction& direction, const Deadline& deadline, bool wait)
{
    bool waitedForTurn = false;
    if (!direction.gate.Enter(deadline, wait, &waitedForTurn)) {
        return kTransferTimedOut;
    }
    if (!Usable()) {
        direction.gate.Leave();
        return kTransferBroken;
    }
    return std::nullopt;
}

// Settles a read-ahead still pending and gives its byte first; a result
// when the read ends here. Called with the turn at the receiving side held.
std::optional<std::int32_t> Connection::Impl::TakeReadAhead(std::uint8_t* bytes, const Deadline& deadline, bool wait,
                                                            std::uint32_t& done)
{
    switch (SettleReadAhead(deadline, wait)) {
    case Wait::kDone: break;
    case Wait::kPending: return kTransferTimedOut;
    case Wait::kClosed: return kTransferBroken;
    case Wait::kFailed: broken_.store(true); return kTransferBroken;
    }
    if (ahead_.held) {
        bytes[0] = ahead_.byte;
        ahead_.held = false;
        done = 1;
    }
    return std::nullopt;
}

std::int32_t Connection::Impl::Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    const bool wait = timeoutMs != 0;
    if (const auto result = Begin(recv_, deadline, wait)) {
        return *result;
    }
    GateTurn turn(recv_.gate);
    auto* bytes = static_cast<std::uint8_t*>(buffer);

    std::uint32_t done = 0;
    if (const auto result = TakeReadAhead(bytes, deadline, wait, done)) {
        return *result;
    }

    // Each read asks for everything still missing and takes what has
    // arrived. A pending read holds no data yet, so cancelling it loses
    // nothing.
    while (done < count) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = Unqueued(recv_.done.Get());
        DWORD moved = 0;
        bool timedOut = false;
        if (::ReadFile(pipe_.Get(), bytes + done, count - done, nullptr, &overlapped)) {
            if (!::GetOverlappedResult(pipe_.Get(), &overlapped, &moved, FALSE)) {
                broken_.store(true);
                return kTransferBroken;
            }
        } else {
            if (::GetLastError() != ERROR_IO_PENDING) {
                // The peer closed, or the pipe is otherwise done for.
                broken_.store(true);
                return kTransferBroken;
            }
            const HANDLE events[2] = {recv_.done.Get(), closedEvent_.Get()};
            const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, WaitMs(deadline, wait));
            if (woke != WAIT_OBJECT_0) {
                ::CancelIoEx(pipe_.Get(), &overlapped);
                timedOut = true;
            }
            // Waits for the cancelled read too, which may have completed in
            // the meantime: what it took counts.
            if (!::GetOverlappedResult(pipe_.Get(), &overlapped, &moved, TRUE) &&
                ::GetLastError() != ERROR_OPERATION_ABORTED) {
                broken_.store(true);
                return kTransferBroken;
            }
        }
        done += moved;
        if (closed_.load()) {
            return kTransferBroken;
        }
        if (timedOut || (moved == 0 && (!wait || deadline.Expired()))) {
            break;
        }
    }
    const std::int32_t result = TransferEnd(done, count);
    if (result == kTransferBroken) {
        broken_.store(true);
    }
    return result;
}

std::int32_t Connection::Impl::RecvAvailable(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    const bool wait = timeoutMs != 0;
    if (const auto result = Begin(recv_, deadline, wait)) {
        return *result;
    }
    GateTurn turn(recv_.gate);
    auto* bytes = static_cast<std::uint8_t*>(buffer);

    std::uint32_t done = 0;
    if (const auto result = TakeReadAhead(bytes, deadline, wait, done)) {
        return *result;
    }
    if (done < count) {
        // One read for what is missing takes what has arrived; once a byte
        // is here it waits no more, and a read still pending is cancelled,
        // which loses nothing.
        OVERLAPPED overlapped{};
        overlapped.hEvent = Unqueued(recv_.done.Get());
        DWORD moved = 0;
        if (::ReadFile(pipe_.Get(), bytes + done, count - done, nullptr, &overlapped)) {
            if (!::GetOverlappedResult(pipe_.Get(), &overlapped, &moved, FALSE)) {
                broken_.store(true);
                return done > 0 ? static_cast<std::int32_t>(done) : kTransferBroken;
            }
        } else if (::GetLastError() != ERROR_IO_PENDING) {
            // The peer closed, or the pipe is otherwise done for.
            broken_.store(true);
            return done > 0 ? static_cast<std::int32_t>(done) : kTransferBroken;
        } else {
            const HANDLE events[2] = {recv_.done.Get(), closedEvent_.Get()};
            const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, done > 0 ? 0 : WaitMs(deadline, wait));
            if (woke != WAIT_OBJECT_0) {
                ::CancelIoEx(pipe_.Get(), &overlapped);
            }
            if (!::GetOverlappedResult(pipe_.Get(), &overlapped, &moved, TRUE) &&
                ::GetLastError() != ERROR_OPERATION_ABORTED) {
                broken_.store(true);
                return done > 0 ? static_cast<std::int32_t>(done) : kTransferBroken;
            }
        }
        done += moved;
    }
    if (closed_.load()) {
        return kTransferBroken;
    }
    return done > 0 ? static_cast<std::int32_t>(done) : kTransferTimedOut;
}

std::uint32_t Connection::Impl::PeerProcess() const
{
    ULONG process = 0;
    return ::GetNamedPipeClientProcessId(pipe_.Get(), &process) ? static_cast<std::uint32_t>(process) : 0;
}

Connection::Impl::Wait Connection::Impl::WaitForWrite(const Deadline& deadline, bool wait)
{
    const HANDLE events[2] = {send_.done.Get(), closedEvent_.Get()};
    const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, WaitMs(deadline, wait));
    if (woke == WAIT_OBJECT_0 + 1) {
        return Wait::kClosed;
    }
    if (woke != WAIT_OBJECT_0) {
        return Wait::kPending;
    }
    send_.inFlight = false;
    DWORD moved = 0;
    if (!::GetOverlappedResult(pipe_.Get(), &send_.overlapped, &moved, FALSE) || moved != send_.inFlightBytes) {
        return Wait::kFailed;
    }
    return Wait::kDone;
}

std::int32_t Connection::Impl::Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    const bool wait = timeoutMs != 0;
    if (const auto result = Begin(send_, deadline, wait)) {
        return *result;
    }
    GateTurn turn(send_.gate);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);

    // The bytes of an earlier send go first; while they wait, nothing of
    // this one has moved.
    if (send_.inFlight) {
        switch (WaitForWrite(deadline, wait)) {
        case Wait::kDone: break;
        case Wait::kPending: return kTransferTimedOut;
        case Wait::kClosed: return kTransferBroken;
        case Wait::kFailed: broken_.store(true); return kTransferBroken;
        }
    }
    // Grown before the first write, so a failure here costs nothing sent.
    const std::uint32_t largest = std::min(count, kLargestWrite);
    if (send_.staging.size() < largest) {
        send_.staging.resize(largest);
    }

    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t chunk = std::min(count - done, kLargestWrite);
        std::memcpy(send_.staging.data(), bytes + done, chunk);
        send_.overlapped = OVERLAPPED{};
        send_.overlapped.hEvent = Unqueued(send_.done.Get());
        send_.inFlightBytes = chunk;
        if (::WriteFile(pipe_.Get(), send_.staging.data(), chunk, nullptr, &send_.overlapped)) {
            DWORD moved = 0;
            if (!::GetOverlappedResult(pipe_.Get(), &send_.overlapped, &moved, FALSE) || moved != chunk) {
                broken_.store(true);
                return kTransferBroken;
            }
            done += chunk;
            continue;
        }
        if (::GetLastError() != ERROR_IO_PENDING) {
            // The peer closed, or the pipe is otherwise done for.
            broken_.store(true);
            return kTransferBroken;
        }
        send_.inFlight = true;
        const Wait state = WaitForWrite(deadline, wait);
        if (state == Wait::kClosed) {
            return kTransferBroken;
        }
        if (state == Wait::kFailed) {
            broken_.store(true);
            return kTransferBroken;
        }
        // Done, or in flight and on its way: either way the chunk is sent.
        done += chunk;
        if (state == Wait::kPending) {
            break;
        }
    }
    if (done == count) {
        return static_cast<std::int32_t>(count);
    }
    // The timeout struck with part of the bytes sent.
    broken_.store(true);
    return kTransferBroken;
}

}  // namespace vemo::ipc
