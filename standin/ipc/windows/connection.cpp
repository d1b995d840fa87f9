#include "connection_impl.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vemo::ipc {

namespace {

constexpr std::int32_t kTimedOut = -2;
constexpr std::int32_t kBroken = -1;
constexpr std::int32_t kBadArgument = 0;

// The most one write carries; a larger send takes several, each copied into
// the connection's buffer first.
constexpr std::uint32_t kLargestWrite = 1u << 20;

DWORD WaitMs(const Deadline& deadline, bool wait) { return wait ? static_cast<DWORD>(deadline.RemainingPollMs()) : 0; }

}  // namespace

std::shared_ptr<Connection> Connection::Impl::Adopt(UniqueHandle pipe)
{
    UniqueHandle closed = MakeEvent();
    UniqueHandle readDone = MakeEvent();
    UniqueHandle writeDone = MakeEvent();
    if (!pipe.Valid() || !closed.Valid() || !readDone.Valid() || !writeDone.Valid()) {
        return nullptr;
    }
    return std::make_shared<Connection>(
        std::make_unique<Impl>(std::move(pipe), std::move(closed), std::move(readDone), std::move(writeDone)));
}

Connection::Impl::Impl(UniqueHandle pipe, UniqueHandle closed, UniqueHandle readDone, UniqueHandle writeDone)
    : pipe_(std::move(pipe)), closedEvent_(std::move(closed))
{
    recv_.done = std::move(readDone);
    send_.done = std::move(writeDone);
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
}

void Connection::Impl::Close()
{
    closed_.store(true);
    ::SetEvent(closedEvent_.Get());
}

std::optional<std::int32_t> Connection::Impl::Begin(Direction& direction, bool haveBuffer, std::uint32_t count,
                                                    const Deadline& deadline, bool wait)
{
    if (!Usable()) {
        return kBroken;
    }
    if (count == 0) {
        return 0;
    }
    // The result carries the count as a positive 32-bit value.
    if (!haveBuffer || count > static_cast<std::uint32_t>(INT32_MAX)) {
        return kBadArgument;
    }
    bool waitedForTurn = false;
    if (!direction.gate.Enter(deadline, wait, &waitedForTurn)) {
        return kTimedOut;
    }
    if (!Usable()) {
        direction.gate.Leave();
        return kBroken;
    }
    return std::nullopt;
}

std::int32_t Connection::Impl::Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    const bool wait = timeoutMs != 0;
    if (const auto result = Begin(recv_, buffer != nullptr, count, deadline, wait)) {
        return *result;
    }
    GateTurn turn(recv_.gate);
    auto* bytes = static_cast<std::uint8_t*>(buffer);

    // Each read asks for everything still missing and takes what has
    // arrived. A pending read holds no data yet, so cancelling it loses
    // nothing.
    std::uint32_t done = 0;
    while (done < count) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = recv_.done.Get();
        DWORD moved = 0;
        bool timedOut = false;
        if (::ReadFile(pipe_.Get(), bytes + done, count - done, nullptr, &overlapped)) {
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
                return kBroken;
            }
        }
        done += moved;
        if (closed_.load()) {
            return kBroken;
        }
        if (timedOut || (moved == 0 && (!wait || deadline.Expired()))) {
            break;
        }
    }
    if (done == count) {
        return static_cast<std::int32_t>(count);
    }
    if (done == 0) {
        return kTimedOut;
    }
    broken_.store(true);
    return kBroken;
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
    if (const auto result = Begin(send_, buffer != nullptr, count, deadline, wait)) {
        return *result;
    }
    GateTurn turn(send_.gate);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);

    // The bytes of an earlier send go first; while they wait, nothing of
    // this one has moved.
    if (send_.inFlight) {
        switch (WaitForWrite(deadline, wait)) {
        case Wait::kDone: break;
        case Wait::kPending: return kTimedOut;
        case Wait::kClosed: return kBroken;
        case Wait::kFailed: broken_.store(true); return kBroken;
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
        send_.overlapped.hEvent = send_.done.Get();
        send_.inFlightBytes = chunk;
        if (::WriteFile(pipe_.Get(), send_.staging.data(), chunk, nullptr, &send_.overlapped)) {
            DWORD moved = 0;
            if (!::GetOverlappedResult(pipe_.Get(), &send_.overlapped, &moved, FALSE) || moved != chunk) {
                broken_.store(true);
                return kBroken;
            }
            done += chunk;
            continue;
        }
        if (::GetLastError() != ERROR_IO_PENDING) {
            // The peer closed, or the pipe is otherwise done for.
            broken_.store(true);
            return kBroken;
        }
        send_.inFlight = true;
        const Wait state = WaitForWrite(deadline, wait);
        if (state == Wait::kClosed) {
            return kBroken;
        }
        if (state == Wait::kFailed) {
            broken_.store(true);
            return kBroken;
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
    return kBroken;
}

}  // namespace vemo::ipc
