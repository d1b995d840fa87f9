#include "wait_set.h"

#include "connection_impl.h"
#include "unique_handle.h"

#include <windows.h>

#include <algorithm>

namespace vemo::ipc {

namespace {

// The key of a wake; connection handles are never 0.
constexpr ULONG_PTR kWakeKey = 0;
constexpr ULONG kMostEntries = 256;

}  // namespace

class WaitSet::Impl {
public:
    explicit Impl(UniqueHandle completionPort) : port(std::move(completionPort)) {}

    const UniqueHandle port;
};

std::shared_ptr<WaitSet> WaitSet::Create()
{
    UniqueHandle port(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!port.Valid()) {
        return nullptr;
    }
    return std::make_shared<WaitSet>(std::make_unique<Impl>(std::move(port)));
}

WaitSet::WaitSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaitSet::~WaitSet() = default;

bool WaitSet::Arm(std::uint32_t handle, Connection& connection, bool /*added*/)
{
    return connection.Inside().Arm(impl_->port.Get(), handle);
}

// A read ahead still in flight stays with the connection: its byte goes to
// the next Recv, or the connection's end cancels it.
void WaitSet::Disarm(Connection& /*connection*/) {}

int WaitSet::Wait(std::uint32_t* ready, std::uint32_t capacity, std::uint32_t timeoutMs)
{
    if (ready == nullptr || capacity == 0) {
        return -1;
    }
    OVERLAPPED_ENTRY entries[kMostEntries];
    const ULONG most = std::min<ULONG>(capacity, kMostEntries);
    const DWORD timeout = timeoutMs == 0xFFFFFFFFu ? INFINITE : timeoutMs;
    if (shut_.load()) {
        return -1;
    }
    ULONG got = 0;
    if (!::GetQueuedCompletionStatusEx(impl_->port.Get(), entries, most, &got, timeout, FALSE)) {
        return ::GetLastError() == WAIT_TIMEOUT && !shut_.load() ? 0 : -1;
    }
    int stored = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (ULONG i = 0; i < got; ++i) {
        if (entries[i].lpCompletionKey == kWakeKey) {
            continue;
        }
        const auto handle = static_cast<std::uint32_t>(entries[i].lpCompletionKey);
        const auto found = members_.find(handle);
        // Only a read ahead's completion says the connection is ready; a
        // removed member's comes to nothing.
        if (found != members_.end() && found->second->Inside().IsReadAhead(entries[i].lpOverlapped)) {
            ready[stored++] = handle;
        }
    }
    return shut_.load() ? -1 : stored;
}

void WaitSet::Wake() { ::PostQueuedCompletionStatus(impl_->port.Get(), 0, kWakeKey, nullptr); }

}  // namespace vemo::ipc
