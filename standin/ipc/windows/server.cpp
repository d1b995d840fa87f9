#include "server_impl.h"

#include "connection_impl.h"

#include "deadline.h"
#include "name_claim.h"
#include "pipe_name.h"

#include <algorithm>

namespace vemo::ipc {

namespace {

// What a pipe holds with nobody reading: many frames and small records. A
// larger write waits for the reader, who takes it straight from the writer.
constexpr DWORD kPipeBufferBytes = 4 * 1024;

UniqueHandle CreateInstance(const std::string& pipeName, PipeSecurity& security, bool first)
{
    DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    if (first) {
        // Fails when any instance exists: nobody else holds the name.
        openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    }
    return UniqueHandle(::CreateNamedPipeA(
        pipeName.c_str(), openMode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0, security.Attributes()));
}

// True when some instance of the pipe exists, listening or busy. Asking
// does not connect, so a live server sees nothing. The first-instance flag
// is what holds on Windows; this also refuses a taken name where the flag is
// ignored (Wine), as far as a check before the creation can.
bool PipeExists(const std::string& pipeName)
{
    return ::WaitNamedPipeA(pipeName.c_str(), 1) || ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

Server::Impl::Impl(std::string pipeName, std::unique_ptr<PipeSecurity> security, UniqueHandle instance,
                   UniqueHandle connected, UniqueHandle stop)
    : pipeName_(std::move(pipeName)),
      security_(std::move(security)),
      instance_(std::move(instance)),
      connected_(std::move(connected)),
      stopEvent_(std::move(stop))
{}

Server::Impl::~Impl() { Stop(); }

std::unique_ptr<Server::Impl> Server::Impl::Start(const char* name)
{
    auto pipeName = PipeName(name);
    if (!pipeName) {
        return nullptr;
    }
    auto security = std::make_unique<PipeSecurity>();
    if (!security->Valid()) {
        return nullptr;
    }
    UniqueHandle connected = MakeEvent();
    UniqueHandle stop = MakeEvent();
    if (!connected.Valid() || !stop.Valid()) {
        return nullptr;
    }
    NameClaim claim(*pipeName);
    if (!claim.Held() || PipeExists(*pipeName)) {
        return nullptr;
    }
    UniqueHandle instance = CreateInstance(*pipeName, *security, true);
    if (!instance.Valid()) {
        return nullptr;
    }
    auto server = std::make_unique<Impl>(std::move(*pipeName), std::move(security), std::move(instance),
                                         std::move(connected), std::move(stop));
    claim.Keep();
    return server;
}

Server::Impl::Listen Server::Impl::StartListening()
{
    connect_ = OVERLAPPED{};
    connect_.hEvent = connected_.Get();
    ::ResetEvent(connected_.Get());
    if (::ConnectNamedPipe(instance_.Get(), &connect_)) {
        return Listen::kConnected;
    }
    switch (::GetLastError()) {
    case ERROR_IO_PENDING: pending_ = true; return Listen::kPending;
    case ERROR_PIPE_CONNECTED:
        // The client came between the instance's creation and now.
        return Listen::kConnected;
    case ERROR_NO_DATA:
        // A client came and went again: free the instance for the next.
        ::DisconnectNamedPipe(instance_.Get());
        return Listen::kFailed;
    default: return Listen::kFailed;
    }
}

// The instance with a client on it, once one connected within the
// deadline; the next instance stands in its place by then.
UniqueHandle Server::Impl::TakeClient(const Deadline& deadline)
{
    for (;;) {
        if (Stopped() || !instance_.Valid()) {
            return {};
        }
        Listen state = pending_ ? Listen::kPending : StartListening();
        if (state == Listen::kPending) {
            const HANDLE events[2] = {connected_.Get(), stopEvent_.Get()};
            const DWORD woke =
                ::WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(deadline.RemainingPollMs()));
            if (woke != WAIT_OBJECT_0) {
                // The connect stays pending for the next wait, so a client
                // that comes in between is not lost.
                return {};
            }
            pending_ = false;
            DWORD ignored = 0;
            state = ::GetOverlappedResult(instance_.Get(), &connect_, &ignored, FALSE) ? Listen::kConnected
                                                                                       : Listen::kFailed;
            if (state == Listen::kFailed) {
                ::DisconnectNamedPipe(instance_.Get());
            }
        }
        if (state == Listen::kConnected) {
            if (!IsTrustedClient(instance_.Get())) {
                // Not ours to talk to: dropped, and the wait goes on.
                ::DisconnectNamedPipe(instance_.Get());
            } else {
                UniqueHandle next = CreateInstance(pipeName_, *security_, false);
                if (next.Valid()) {
                    UniqueHandle client = std::move(instance_);
                    instance_ = std::move(next);
                    return client;
                }
                // Without a next instance the name would be left open to
                // others: the client is turned away instead.
                ::DisconnectNamedPipe(instance_.Get());
            }
        } else if (!deadline.Expired()) {
            // Out of resources, say: pause rather than spin.
            ::WaitForSingleObject(stopEvent_.Get(), static_cast<DWORD>(std::min(10, deadline.RemainingPollMs())));
        }
        if (deadline.Expired()) {
            return {};
        }
    }
}

std::shared_ptr<Connection> Server::Impl::Wait(std::uint32_t timeoutMs)
{
    if (Stopped()) {
        return nullptr;
    }
    const Deadline deadline(timeoutMs);
    bool waited = false;
    if (!waiters_.Enter(deadline, timeoutMs != 0, &waited)) {
        return nullptr;
    }
    UniqueHandle client;
    {
        GateTurn turn(waiters_);
        client = TakeClient(deadline);
    }
    if (!client.Valid()) {
        return nullptr;
    }
    return Connection::Impl::Adopt(std::move(client));
}

void Server::Impl::Stop()
{
    if (stopped_.exchange(true)) {
        return;
    }
    ::SetEvent(stopEvent_.Get());
    // Every waiter leaves at once on the event; then the instance is ours.
    bool waited = false;
    waiters_.Enter(Deadline(UINT32_MAX), true, &waited);
    GateTurn turn(waiters_);
    if (pending_) {
        ::CancelIoEx(instance_.Get(), &connect_);
        DWORD ignored = 0;
        ::GetOverlappedResult(instance_.Get(), &connect_, &ignored, TRUE);
        pending_ = false;
    }
    instance_.Reset();
    NameClaims::Local().Release(pipeName_);
}

}  // namespace vemo::ipc
