#include "connection_impl.h"
#include "transfer_result.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cerrno>

namespace vemo::ipc {

std::int32_t Connection::Impl::Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    return Transfer(recv_, SO_RCVTIMEO, count, timeoutMs, [&](std::uint32_t done, int flags) {
        // One call for the whole block unless the timeout strikes first.
        return ::recv(fd_.Get(), bytes + done, count - done, flags | (flags & MSG_DONTWAIT ? 0 : MSG_WAITALL));
    });
}

std::int32_t Connection::Impl::Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return Transfer(send_, SO_SNDTIMEO, count, timeoutMs, [&](std::uint32_t done, int flags) {
        return ::send(fd_.Get(), bytes + done, count - done, flags | MSG_NOSIGNAL);
    });
}

std::int32_t Connection::Impl::RecvAvailable(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    bool waited = false;
    if (!recv_.gate.Enter(deadline, timeoutMs != 0, &waited)) {
        return kTransferTimedOut;
    }
    GateTurn turn(recv_.gate);
    for (;;) {
        if (!Usable()) {
            return kTransferBroken;
        }
        const ssize_t moved = ::recv(fd_.Get(), buffer, count, MSG_DONTWAIT);
        if (moved > 0) {
            return static_cast<std::int32_t>(moved);
        }
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (deadline.Expired()) {
                return kTransferTimedOut;
            }
            // Woken by bytes, the peer's end or a shutdown here; the recv
            // then tells which.
            pollfd watched{fd_.Get(), POLLIN, 0};
            if (::poll(&watched, 1, deadline.RemainingPollMs()) < 0 && errno != EINTR) {
                broken_.store(true);
                return kTransferBroken;
            }
            continue;
        }
        broken_.store(true);
        return kTransferBroken;
    }
}

std::uint32_t Connection::Impl::PeerProcess() const
{
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(fd_.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) {
        return 0;
    }
    return cred.pid > 0 ? static_cast<std::uint32_t>(cred.pid) : 0;
}

void Connection::Impl::Close()
{
    closed_.store(true);
    ::shutdown(fd_.Get(), SHUT_RDWR);
}

template <typename Io>
std::int32_t Connection::Impl::Transfer(Direction& direction, int timeoutOption, std::uint32_t count,
                                        std::uint32_t timeoutMs, Io io)
{
    const Deadline deadline(timeoutMs);
    const bool wait = timeoutMs != 0;
    bool waitedForTurn = false;
    if (!direction.gate.Enter(deadline, wait, &waitedForTurn)) {
        return kTransferTimedOut;
    }
    GateTurn turn(direction.gate);
    if (!Usable()) {
        return kTransferBroken;
    }

    // The first read or write of an uncontended transfer gets the whole
    // timeout; later ones, and a transfer that waited for its turn, get what
    // is left of it.
    bool fullBudget = !waitedForTurn;
    std::uint32_t done = 0;
    while (done < count) {
        int flags = 0;
        if (!wait) {
            // A zero kernel timeout would mean "wait forever".
            flags = MSG_DONTWAIT;
        } else {
            const long long left = fullBudget ? static_cast<long long>(timeoutMs) * 1000 : deadline.Remaining().count();
            if (left <= 0) {
                break;
            }
            if (!SetKernelTimeout(direction, timeoutOption, left, fullBudget)) {
                if (done != 0) {
                    broken_.store(true);
                }
                return kTransferBroken;
            }
        }
        fullBudget = false;
        const ssize_t moved = io(done, flags);
        if (moved > 0) {
            done += static_cast<std::uint32_t>(moved);
            continue;
        }
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The kernel's timer may run out a little before ours; the loop
            // then waits for what is left.
            if (!wait || deadline.Expired()) {
                break;
            }
            continue;
        }
        // End of stream, reset, or a socket that was shut down here.
        broken_.store(true);
        return kTransferBroken;
    }
    const std::int32_t result = TransferEnd(done, count);
    if (result == kTransferBroken) {
        broken_.store(true);
    }
    return result;
}

namespace {

// A kernel timeout this long is worth keeping under a longer budget: the
// transfer then only wakes once a second to check the budget.
constexpr long long kKeptTimeoutUs = 1000000;

// The longest power-of-two number of milliseconds within leftUs, so that
// transfers with slightly different budgets settle on the same value.
long long RoundedDown(long long leftUs)
{
    long long step = 1000;
    if (leftUs < step) return leftUs;
    while (step * 2 <= leftUs) step *= 2;
    return step;
}

}  // namespace

bool Connection::Impl::SetKernelTimeout(Direction& direction, int timeoutOption, long long leftUs, bool fullBudget)
{
    // A socket option is a system call: keep the one set unless it would
    // outlast the budget or make the transfer wake too often. Never past
    // the budget, so the deadline holds; the loop waits again for the rest.
    const long long current = direction.kernelTimeoutUs;
    if (current > 0 && current <= leftUs && (current >= kKeptTimeoutUs || current * 2 >= leftUs)) {
        return true;
    }
    const long long timeoutUs = fullBudget ? leftUs : RoundedDown(leftUs);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(timeoutUs % 1000000);
    if (::setsockopt(fd_.Get(), SOL_SOCKET, timeoutOption, &tv, sizeof(tv)) != 0) {
        direction.kernelTimeoutUs = -1;
        return false;
    }
    direction.kernelTimeoutUs = timeoutUs;
    return true;
}

}  // namespace vemo::ipc
