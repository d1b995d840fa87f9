#include "standin/service/service_endpoint.h"

#include "transport/ipc_api.h"
#include "transport/protocol.h"
#include "transport/frame.h"

#include <exception>
#include <system_error>
#include <utility>

namespace vemo::service {

namespace {

// Short waits, so that a stop is seen soon; the exchanges themselves use the
// configured timeout.
constexpr std::uint32_t kAcceptPollMs = 100;
constexpr std::uint32_t kHeaderPollMs = 100;

std::int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::steady_clock::time_point SteadyTime(std::int64_t ns)
{
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace

void ServiceEndpoint::Peer::close()
{
    if (!closed.exchange(true)) IPC_CloseConnection(handle);
}

ServiceEndpoint::ServiceEndpoint() : ServiceEndpoint(Options{}) {}

ServiceEndpoint::ServiceEndpoint(Options options)
    : options_(std::move(options)), log_(options_.log), fileRequests_(RefusingFileRequestHandler())
{}

ServiceEndpoint::~ServiceEndpoint() { stop(); }

bool ServiceEndpoint::start()
{
    if (server_.load() != 0 || acceptor_.joinable()) return false;
    const std::uint32_t server = IPC_ServerStart(options_.name.c_str());
    if (server == 0) return false;
    stopping_.store(false);
    server_.store(server);
    try {
        acceptor_ = std::thread([this] { acceptLoop(); });
    } catch (const std::system_error&) {
        server_.store(0);
        IPC_ServerStop(server);
        return false;
    }
    return true;
}

void ServiceEndpoint::stop()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_.store(true);
    }
    stopped_.notify_all();
    if (const std::uint32_t server = server_.exchange(0); server != 0) IPC_ServerStop(server);
    if (acceptor_.joinable()) acceptor_.join();

    std::vector<std::unique_ptr<Peer>> peers;
    {
        std::lock_guard<std::mutex> lock(peersMutex_);
        for (auto& [number, peer] : peers_) {
            // Closing wakes a thread blocked in a transfer on it.
            peer->close();
            peers.push_back(std::move(peer));
        }
        peers_.clear();
    }
    for (const auto& peer : peers) {
        if (peer->thread.joinable()) peer->thread.join();
    }
}

void ServiceEndpoint::acceptLoop()
{
    while (!stopping()) {
        try {
            reapFinished();
            const std::uint32_t handle = IPC_ServerWaitForConnection(server_.load(), kAcceptPollMs);
            if (!IsValidConnection(handle)) continue;
            if (!takeOn(handle)) IPC_CloseConnection(handle);
        } catch (const std::exception& e) {
            fault(std::string("accepting a connection failed: ") + e.what());
        } catch (...) {
            fault("accepting a connection failed");
        }
    }
}

bool ServiceEndpoint::takeOn(std::uint32_t handle)
{
    std::lock_guard<std::mutex> lock(peersMutex_);
    if (stopping()) return false;
    auto peer = std::make_unique<Peer>();
    peer->number = accepted_ + 1;
    peer->handle = handle;
    Peer& served = *peer;
    try {
        peer->thread = std::thread([this, &served] {
            serve(served);
            served.finished.store(true);
        });
    } catch (const std::system_error& e) {
        // No thread to be had: the connection is refused, the endpoint goes
        // on and takes the next one when threads have ended.
        fault("connection refused, no thread to serve it: " + std::string(e.what()));
        return false;
    }
    ++accepted_;
    peers_.emplace(peer->number, std::move(peer));
    peersChanged_.notify_all();
    return true;
}

void ServiceEndpoint::reapFinished()
{
    std::vector<std::unique_ptr<Peer>> ended;
    {
        std::lock_guard<std::mutex> lock(peersMutex_);
        for (auto it = peers_.begin(); it != peers_.end();) {
            if (it->second->finished.load()) {
                ended.push_back(std::move(it->second));
                it = peers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& peer : ended) peer->thread.join();
}

void ServiceEndpoint::fault(const std::string& what)
{
    FaultCallback callback;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        callback = faultCallback_;
    }
    if (!callback) return;
    try {
        callback(what);
    } catch (...) {
        // A failing reporter must not take the endpoint down with it.
    }
}

void ServiceEndpoint::serve(Peer& peer)
{
    Frame header{};
    try {
        while (!stopping() && !peer.closed.load()) {
            const ExchangeResult r =
                ToExchangeResult(ToTransferResult(IPC_Recv(peer.handle, header.data(), kFrameSize, kHeaderPollMs)));
            if (r == ExchangeResult::kTimedOut) continue;
            if (r != ExchangeResult::kOk) break;
            if (!handleHeader(peer, header)) break;
        }
    } catch (...) {
        // Out of memory or a failing handler: this connection ends, the
        // endpoint goes on.
    }
    peer.close();
}

bool ServiceEndpoint::handleHeader(Peer& peer, const Frame& header)
{
    ReceivedMessage message;
    message.connection = peer.number;
    message.header = header;
    message.code = FrameWord(header.data(), kFrameCodeOffset);
    message.thirdWord = FrameWord(header.data(), kFrameThirdWordOffset);
    message.fourthWord = FrameWord(header.data(), kFrameFourthWordOffset);
    message.dataFlag = FrameWord(header.data(), kFrameFlagOffset);
    const std::uint32_t timeout = options_.exchangeTimeoutMs;

    if (closeOnNextHeader_.exchange(false)) {
        message.answer = HeaderAnswer::kClosed;
        peer.close();
        log_.append(std::move(message));
        return false;
    }
    waitOutStall();
    if (stopping()) return false;

    if (declineAll_.load() || declines(message.code)) {
        message.answer = HeaderAnswer::kDeclined;
        log_.append(std::move(message));
        SendAcknowledgement(peer.handle, kCommandAckKind, false, timeout);
        return true;
    }
    // A probe carries nothing, whatever its data flag says.
    if (message.dataFlag == 0 || message.isProbe()) {
        log_.append(message);
        if (SendAcknowledgement(peer.handle, kCommandAckKind, true, timeout)) sendReply(peer, message);
        return true;
    }
    if (!SendAcknowledgement(peer.handle, kCommandAckKind, true, timeout)) {
        message.data = DataState::kFailed;
        log_.append(std::move(message));
        return true;
    }
    const std::uint32_t r =
        ReceiveBlockData(peer.handle, message.block, options_.blockSizeLimit, declineData_.load(), timeout);
    if (r == kExchangeOk) {
        message.data = DataState::kReceived;
        message.record = DecodeRecord(message.block);
    } else {
        message.data = r == kExchangeRejected ? DataState::kDeclined : DataState::kFailed;
    }
    // Logged before the last acknowledgement, so a component whose report
    // went through finds it in the log already.
    log_.append(message);
    if (message.data != DataState::kReceived) return true;
    if (AcknowledgeBlock(peer.handle, timeout) == kExchangeOk) sendReply(peer, message);
    return true;
}

void ServiceEndpoint::sendReply(Peer& peer, const ReceivedMessage& message)
{
    std::optional<std::vector<std::uint8_t>> reply;
    CustomReply how;
    if (message.code == kCustomCommandMessage) {
        {
            std::lock_guard<std::mutex> lock(settingsMutex_);
            const auto found = customReplies_.find(message.text(tag::customCommand::kName).value_or(std::string()));
            if (found != customReplies_.end()) how = found->second;
        }
        reply = BuildCustomReply(how, message);
    } else if (IsFileRequest(message.code)) {
        FileRequestHandler handler;
        {
            std::lock_guard<std::mutex> lock(settingsMutex_);
            handler = fileRequests_;
        }
        reply = handler(message);
    }
    if (!reply) return;
    if (how.held) waitForRelease();
    if (stopping()) return;
    const auto pauseBeforeBlock = [&] {
        if (how.blockDelay.count() > 0) {
            waitUntil(SteadyNowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(how.blockDelay).count());
        }
    };
    SendBlock(peer.handle, *reply, options_.exchangeTimeoutMs, pauseBeforeBlock);
    if (how.held) releasedReplies_.fetch_add(1);
}

bool ServiceEndpoint::declines(std::uint32_t code) const
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return declinedCodes_.count(code) != 0;
}

void ServiceEndpoint::waitOutStall() { waitUntil(stallUntilNs_.load()); }

void ServiceEndpoint::waitUntil(std::int64_t untilNs)
{
    if (SteadyNowNs() >= untilNs) return;
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopped_.wait_until(lock, SteadyTime(untilNs), [this] { return stopping(); });
}

void ServiceEndpoint::waitForRelease()
{
    std::unique_lock<std::mutex> lock(stopMutex_);
    while (!stopping()) {
        const std::int64_t at = releaseAtNs_.load();
        if (at == 0) {
            stopped_.wait(lock);
        } else if (SteadyNowNs() < at) {
            stopped_.wait_until(lock, SteadyTime(at));
        } else {
            return;
        }
    }
}

void ServiceEndpoint::releaseHeldReplies(std::chrono::milliseconds after)
{
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        releaseAtNs_.store(SteadyNowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(after).count());
    }
    stopped_.notify_all();
}

void ServiceEndpoint::declineAllCommands(bool on) { declineAll_.store(on); }

void ServiceEndpoint::declineCommand(std::uint32_t code, bool on)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    if (on) {
        declinedCodes_.insert(code);
    } else {
        declinedCodes_.erase(code);
    }
}

void ServiceEndpoint::declineDataHeaders(bool on) { declineData_.store(on); }

void ServiceEndpoint::stallFor(std::chrono::milliseconds duration)
{
    stallUntilNs_.store(SteadyNowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
}

void ServiceEndpoint::closeOnNextHeader() { closeOnNextHeader_.store(true); }

void ServiceEndpoint::setCustomReply(const std::string& name, CustomReply reply)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    customReplies_[name] = std::move(reply);
}

void ServiceEndpoint::setFileRequestHandler(FileRequestHandler handler)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    fileRequests_ = handler ? std::move(handler) : RefusingFileRequestHandler();
}

void ServiceEndpoint::setFaultCallback(FaultCallback callback)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    faultCallback_ = std::move(callback);
}

std::uint32_t ServiceEndpoint::connectionCount() const
{
    std::lock_guard<std::mutex> lock(peersMutex_);
    return accepted_;
}

std::uint32_t ServiceEndpoint::openConnectionCount() const
{
    std::lock_guard<std::mutex> lock(peersMutex_);
    std::uint32_t open = 0;
    for (const auto& [number, peer] : peers_) {
        if (!peer->closed.load()) ++open;
    }
    return open;
}

std::uint32_t ServiceEndpoint::servingThreadCount() const
{
    std::lock_guard<std::mutex> lock(peersMutex_);
    return static_cast<std::uint32_t>(peers_.size());
}

bool ServiceEndpoint::waitForConnectionCount(std::uint32_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(peersMutex_);
    return peersChanged_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

bool ServiceEndpoint::closeConnection(std::uint32_t number)
{
    std::lock_guard<std::mutex> lock(peersMutex_);
    const auto found = peers_.find(number);
    if (found == peers_.end()) return false;
    Peer& peer = *found->second;
    if (peer.closed.load()) return false;
    peer.close();
    return true;
}

void ServiceEndpoint::closeAllConnections()
{
    std::lock_guard<std::mutex> lock(peersMutex_);
    for (const auto& [number, peer] : peers_) peer->close();
}

}  // namespace vemo::service
