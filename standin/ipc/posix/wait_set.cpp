#include "wait_set.h"

#include "connection_impl.h"
#include "unique_fd.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vemo::ipc {

namespace {

// The wake descriptor's tag; connection handles are never 0.
constexpr std::uint64_t kWakeTag = 0;
constexpr std::uint32_t kForever = 0xFFFFFFFFu;
constexpr int kMostEvents = 256;

}  // namespace

class WaitSet::Impl {
public:
    Impl(UniqueFd pollerFd, UniqueFd wakeFd) : poller(std::move(pollerFd)), wake(std::move(wakeFd)) {}

    const UniqueFd poller;
    // An eventfd: written by Wake(), drained by the wait that sees it.
    const UniqueFd wake;
};

std::shared_ptr<WaitSet> WaitSet::Create()
{
    UniqueFd poller(::epoll_create1(EPOLL_CLOEXEC));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!poller.Valid() || !wake.Valid()) {
        return nullptr;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeTag;
    if (::epoll_ctl(poller.Get(), EPOLL_CTL_ADD, wake.Get(), &event) != 0) {
        return nullptr;
    }
    return std::make_shared<WaitSet>(std::make_unique<Impl>(std::move(poller), std::move(wake)));
}

WaitSet::WaitSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaitSet::~WaitSet() = default;

bool WaitSet::Arm(std::uint32_t handle, Connection& connection, bool added)
{
    epoll_event event{};
    // One-shot: reported once, then quiet until armed again. A peer that
    // hangs up or a connection shut down here is reported as ready too.
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = handle;
    return ::epoll_ctl(impl_->poller.Get(), added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, connection.Inside().Descriptor(),
                       &event) == 0;
}

// Out of the epoll set before the descriptor can close and its number be
// reused.
void WaitSet::Disarm(Connection& connection)
{
    epoll_event ignored{};
    ::epoll_ctl(impl_->poller.Get(), EPOLL_CTL_DEL, connection.Inside().Descriptor(), &ignored);
}

int WaitSet::Wait(std::uint32_t* ready, std::uint32_t capacity, std::uint32_t timeoutMs)
{
    if (ready == nullptr || capacity == 0) {
        return -1;
    }
    epoll_event events[kMostEvents];
    const int most = static_cast<int>(std::min<std::uint32_t>(capacity, kMostEvents));
    const int timeout = timeoutMs == kForever ? -1 : static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
    for (;;) {
        if (shut_.load()) {
            return -1;
        }
        const int got = ::epoll_wait(impl_->poller.Get(), events, most, timeout);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        int stored = 0;
        for (int i = 0; i < got; ++i) {
            if (events[i].data.u64 == kWakeTag) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t drained = ::read(impl_->wake.Get(), &count, sizeof(count));
                continue;
            }
            ready[stored++] = static_cast<std::uint32_t>(events[i].data.u64);
        }
        if (shut_.load()) {
            return -1;
        }
        return stored;
    }
}

void WaitSet::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(impl_->wake.Get(), &one, sizeof(one));
}

}  // namespace vemo::ipc
