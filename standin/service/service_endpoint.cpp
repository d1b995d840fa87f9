#include "standin/service/service_endpoint.h"

#include "standin/service/steady_time.h"
#include "transport/ipc_api.h"
#include "transport/protocol.h"
#include "transport/frame.h"

#include <exception>
#include <system_error>
#include <utility>

namespace vemo::service {

namespace {

// A header's bytes come in one send; a connection that was reported ready
// and brings no whole header within this wait is given back to the loop.
constexpr std::uint32_t kHeaderWaitMs = 1000;

}  // namespace

ServiceEndpoint::ServiceEndpoint() : ServiceEndpoint(Options{}) {}

ServiceEndpoint::ServiceEndpoint(Options options)
    : options_(std::move(options)),
      log_(options_.log),
      budget_(options_.blockBytesLimit),
      hub_(
          {options_.maxConnections, options_.workers},
          [this](std::uint32_t handle, std::uint32_t number) { return serve(handle, number); },
          [this](const std::string& what) { fault(what); }),
      fileRequests_(RefusingFileRequestHandler())
{}

ServiceEndpoint::~ServiceEndpoint() { stop(); }

bool ServiceEndpoint::start()
{
    if (server_.load() != 0) return false;
    const std::uint32_t server = IPC_ServerStart(options_.name.c_str());
    if (server == 0) return false;
    stopping_.store(false);
    server_.store(server);
    if (!hub_.start(server)) {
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
    // The server's stop wakes the hub's accepting thread.
    const std::uint32_t server = server_.exchange(0);
    if (server != 0) IPC_ServerStop(server);
    hub_.stop();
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

bool ServiceEndpoint::serve(std::uint32_t handle, std::uint32_t number)
{
    if (stopping()) return false;
    Frame header{};
    const ExchangeResult r =
        ToExchangeResult(ToTransferResult(IPC_Recv(handle, header.data(), kFrameSize, kHeaderWaitMs)));
    if (r == ExchangeResult::kTimedOut) return true;
    if (r != ExchangeResult::kOk) return false;
    return handleHeader(handle, number, header);
}

bool ServiceEndpoint::handleHeader(std::uint32_t handle, std::uint32_t number, const Frame& header)
{
    ReceivedMessage message;
    message.connection = number;
    message.header = header;
    message.code = FrameWord(header.data(), kFrameCodeOffset);
    message.thirdWord = FrameWord(header.data(), kFrameThirdWordOffset);
    message.fourthWord = FrameWord(header.data(), kFrameFourthWordOffset);
    message.dataFlag = FrameWord(header.data(), kFrameFlagOffset);
    const std::uint32_t timeout = options_.exchangeTimeoutMs;

    if (closeOnNextHeader_.exchange(false)) {
        message.answer = HeaderAnswer::kClosed;
        // Closed before it is logged, so whoever finds the entry finds the
        // connection gone.
        IPC_CloseConnection(handle);
        log_.append(std::move(message));
        return false;
    }
    waitOutStall();
    if (stopping()) return false;

    const bool foreign = !message.isProbe() && foreignAckNext_.exchange(false);
    if (foreign || declineAll_.load() || declines(message.code)) {
        message.answer = HeaderAnswer::kDeclined;
        log_.append(std::move(message));
        SendAcknowledgement(handle, foreign ? kDataAckKind : kCommandAckKind, foreign, timeout);
        return true;
    }
    if (!message.isProbe()) holdBack(LateFrame::kCommandAck);
    // A probe carries nothing, whatever its data flag says.
    if (message.dataFlag == 0 || message.isProbe()) {
        log_.append(message);
        if (SendAcknowledgement(handle, kCommandAckKind, true, timeout)) sendReply(handle, message);
        return true;
    }
    if (!SendAcknowledgement(handle, kCommandAckKind, true, timeout)) {
        message.data = DataState::kFailed;
        log_.append(std::move(message));
        return true;
    }
    BlockBudget::Booking booking(&budget_);
    bool accepted = false;
    DataHeaderHooks hooks;
    hooks.beforeAnswer = [this] { holdBack(LateFrame::kFirstDataAck); };
    if (const std::int64_t cut = cutBlockAfter_.exchange(-1); cut >= 0) {
        hooks.afterAccept = [handle, cut] {
            std::vector<std::uint8_t> part(static_cast<std::size_t>(cut));
            if (cut > 0) IPC_Recv(handle, part.data(), static_cast<std::uint32_t>(cut), kHeaderWaitMs);
            IPC_CloseConnection(handle);
            return false;
        };
    }
    const std::uint32_t r = ReceiveBlockData(handle, message.block, options_.blockSizeLimit, declineData_.load(),
                                             timeout, &booking, &accepted, &hooks);
    if (r == kExchangeOk) {
        message.data = DataState::kReceived;
        message.record = DecodeRecord(message.block);
    } else {
        message.data = r == kExchangeRejected ? DataState::kDeclined : DataState::kFailed;
    }
    // Logged before the last acknowledgement, so a component whose report
    // went through finds it in the log already.
    log_.append(message);
    // A block accepted and cut short leaves the stream out of step.
    if (accepted && r == kExchangeFailed) return false;
    if (message.data != DataState::kReceived) return true;
    holdBack(LateFrame::kSecondDataAck);
    if (AcknowledgeBlock(handle, timeout) == kExchangeOk) sendReply(handle, message);
    return true;
}

void ServiceEndpoint::sendReply(std::uint32_t handle, const ReceivedMessage& message)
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
    holdBack(LateFrame::kReply);
    if (stopping()) return;
    const auto pauseBeforeBlock = [&] {
        if (how.blockDelay.count() > 0) {
            waitUntil(SteadyNowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(how.blockDelay).count());
        }
    };
    SendBlock(handle, *reply, options_.exchangeTimeoutMs, pauseBeforeBlock);
    if (how.held) releasedReplies_.fetch_add(1);
}

bool ServiceEndpoint::declines(std::uint32_t code) const
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return declinedCodes_.count(code) != 0;
}

void ServiceEndpoint::waitOutStall() { waitUntil(stallUntilNs_.load()); }

void ServiceEndpoint::holdBack(LateFrame frame)
{
    const std::int64_t by = lateByNs_[static_cast<std::size_t>(frame)].exchange(0);
    if (by > 0) waitUntil(SteadyNowNs() + by);
}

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

void ServiceEndpoint::sendLate(LateFrame frame, std::chrono::milliseconds delay)
{
    lateByNs_[static_cast<std::size_t>(frame)].store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count());
}

void ServiceEndpoint::cutNextBlockAfter(std::uint32_t bytes) { cutBlockAfter_.store(bytes); }

void ServiceEndpoint::answerNextWithForeignAck() { foreignAckNext_.store(true); }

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

std::uint32_t ServiceEndpoint::connectionCount() const { return hub_.acceptedCount(); }

std::uint32_t ServiceEndpoint::openConnectionCount() const { return hub_.openCount(); }

std::uint32_t ServiceEndpoint::servingThreadCount() const { return hub_.busyCount(); }

bool ServiceEndpoint::waitForConnectionCount(std::uint32_t count, std::chrono::milliseconds timeout) const
{
    return hub_.waitForAccepted(count, timeout);
}

bool ServiceEndpoint::closeConnection(std::uint32_t number) { return hub_.close(number); }

void ServiceEndpoint::closeAllConnections() { hub_.closeAll(); }

}  // namespace vemo::service
