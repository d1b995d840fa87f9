#include "standin/service/service_endpoint.h"

#include "standin/service/steady_time.h"
#include "transport/ipc_api.h"
#include "transport/protocol.h"
#include "transport/frame.h"

#include "standin/platform/free_memory.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace vemo::service {

namespace {

std::uint32_t PerPeer(const ServiceEndpoint::Options& options)
{
    if (options.maxConnectionsPerPeer != 0) return options.maxConnectionsPerPeer;
    return std::min(options.maxConnections, std::max<std::uint32_t>(options.maxConnections / 8, 64));
}

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// What a frame is, by its magic word, for a person.
std::string FrameName(const std::uint8_t* frame)
{
    switch (FrameWord(frame, kFrameMagicOffset)) {
    case kCommandMagic: return "a command header";
    case kAckMagic: return "an acknowledgement";
    case kDataMagic: return "a data header";
    default: return "a frame with magic " + Hex(FrameWord(frame, kFrameMagicOffset));
    }
}

}  // namespace

// One connection's exchanges, step by step: the hub gathers each frame and
// block, this decides and answers. Every send to the peer goes out through
// one of the functions named for it.
class ServiceEndpoint::Session : public ConnectionHub::Session {
public:
    Session(ServiceEndpoint& endpoint, std::uint32_t handle, std::uint32_t number)
        : endpoint_(endpoint), handle_(handle), number_(number), booking_(&endpoint.budget_)
    {}

    ConnectionHub::Step begin() override { return nextMessage(); }

    ConnectionHub::Step received(std::vector<std::uint8_t>& bytes) override
    {
        switch (stage_) {
        case Stage::kHeader: return onHeader(bytes);
        case Stage::kDataHeader: return onDataHeader(bytes);
        case Stage::kBlock: return onBlock(bytes);
        case Stage::kReplyAck: return onReplyAck(bytes);
        case Stage::kReplyBlockAck: return onReplyBlockAck(bytes);
        }
        return {};
    }

    void ended(ConnectionHub::End why, std::size_t have) override
    {
        const bool timedOut = why == ConnectionHub::End::kTimedOut;
        switch (stage_) {
        case Stage::kHeader:
            // Between messages a peer may go; halfway through a header, or
            // silent past its deadline, it broke the protocol.
            if (timedOut && have > 0) {
                report("a command header", "only " + std::to_string(have) + " of its 32 bytes within " +
                                               std::to_string(endpoint_.options_.frameTimeoutMs) + " ms");
            }
            return;
        case Stage::kDataHeader:
        case Stage::kBlock:
            if (timedOut) {
                if (stage_ == Stage::kDataHeader) {
                    report("a data header", "nothing within " + std::to_string(endpoint_.options_.frameTimeoutMs) +
                                                " ms" + (have > 0 ? " but " + std::to_string(have) + " bytes" : ""));
                } else {
                    report("a block of " + std::to_string(announced_) + " bytes",
                           std::to_string(have) + " bytes, slower than " +
                               std::to_string(endpoint_.options_.blockMinBytesPerSecond) + " bytes a second");
                }
            }
            message_.data = DataState::kFailed;
            booking_.clear();
            endpoint_.log_.append(std::move(message_));
            return;
        case Stage::kReplyAck:
        case Stage::kReplyBlockAck:
            if (timedOut) report("a data acknowledgement of the reply", "nothing within " +
                                                                          std::to_string(endpoint_.options_.frameTimeoutMs) + " ms");
            // Tried on a connection that was gone by then, or not answered.
            if (how_.held) endpoint_.releasedReplies_.fetch_add(1);
            return;
        }
    }

private:
    enum class Stage { kHeader, kDataHeader, kBlock, kReplyAck, kReplyBlockAck };

    static ConnectionHub::Step Frame32() { return {kFrameSize, false}; }

    ConnectionHub::Step nextMessage()
    {
        stage_ = Stage::kHeader;
        how_ = CustomReply();
        reply_.reset();
        return {kFrameSize, true};
    }

    std::uint32_t timeout() const { return endpoint_.options_.frameTimeoutMs; }

    // ---- What goes to the peer ----------------------------------------

    bool acknowledgeCommand(bool accepted) { return SendAcknowledgement(handle_, kCommandAckKind, accepted, timeout()); }
    bool acknowledgeDataHeader(bool accepted) { return SendAcknowledgement(handle_, kDataAckKind, accepted, timeout()); }
    bool acknowledgeBlock() { return SendAcknowledgement(handle_, kDataAckKind, true, timeout()); }
    bool sendReplyHeader()
    {
        std::uint8_t frame[kFrameSize] = {};
        WriteDataHeader(frame, static_cast<std::uint32_t>(reply_->size()));
        return ToExchangeResult(ToTransferResult(IPC_Send(handle_, frame, kFrameSize, timeout()))) ==
               ExchangeResult::kOk;
    }
    bool sendReplyBlock()
    {
        // An empty block has no bytes to send; the receiver reads none.
        if (reply_->empty()) return true;
        return ToExchangeResult(ToTransferResult(IPC_Send(handle_, reply_->data(),
                                                          static_cast<std::uint32_t>(reply_->size()),
                                                          endpoint_.options_.exchangeTimeoutMs))) ==
               ExchangeResult::kOk;
    }

    // ---- Steps ----------------------------------------------------------

    void report(const std::string& expected, const std::string& text, const std::uint8_t* frame = nullptr,
                std::size_t size = 0)
    {
        ProtocolError error;
        error.connection = number_;
        error.expected = expected;
        error.text = text;
        if (frame != nullptr) {
            error.received = static_cast<std::uint32_t>(std::min(size, error.frame.size()));
            std::copy(frame, frame + error.received, error.frame.begin());
        }
        endpoint_.protocolError(error);
    }

    ConnectionHub::Step onHeader(const std::vector<std::uint8_t>& bytes)
    {
        const std::uint8_t* frame = bytes.data();
        if (FrameWord(frame, kFrameMagicOffset) != kCommandMagic) {
            report("a command header", FrameName(frame), frame, bytes.size());
            return {};
        }
        message_ = ReceivedMessage();
        message_.connection = number_;
        std::copy(bytes.begin(), bytes.begin() + kFrameSize, message_.header.begin());
        message_.code = FrameWord(frame, kFrameCodeOffset);
        message_.thirdWord = FrameWord(frame, kFrameThirdWordOffset);
        message_.fourthWord = FrameWord(frame, kFrameFourthWordOffset);
        message_.dataFlag = FrameWord(frame, kFrameFlagOffset);

        if (endpoint_.closeOnNextHeader_.exchange(false)) {
            message_.answer = HeaderAnswer::kClosed;
            // Closed before it is logged, so whoever finds the entry finds the
            // connection gone.
            IPC_CloseConnection(handle_);
            endpoint_.log_.append(std::move(message_));
            return {};
        }
        endpoint_.waitOutStall();
        if (endpoint_.stopping()) return {};

        const bool foreign = !message_.isProbe() && endpoint_.foreignAckNext_.exchange(false);
        if (foreign || endpoint_.declineAll_.load() || endpoint_.declines(message_.code)) {
            message_.answer = HeaderAnswer::kDeclined;
            endpoint_.log_.append(message_);
            const bool sent = foreign ? acknowledgeDataHeader(true) : acknowledgeCommand(false);
            return sent ? nextMessage() : ConnectionHub::Step{};
        }
        if (!message_.isProbe()) endpoint_.holdBack(LateFrame::kCommandAck);
        // A probe carries nothing, whatever its data flag says.
        if (message_.dataFlag == 0 || message_.isProbe()) {
            endpoint_.log_.append(message_);
            if (!acknowledgeCommand(true)) return {};
            return startReply();
        }
        if (!acknowledgeCommand(true)) {
            message_.data = DataState::kFailed;
            endpoint_.log_.append(std::move(message_));
            return {};
        }
        stage_ = Stage::kDataHeader;
        return Frame32();
    }

    ConnectionHub::Step onDataHeader(const std::vector<std::uint8_t>& bytes)
    {
        const std::uint8_t* frame = bytes.data();
        if (!IsDataHeader(frame)) {
            report("a data header", FrameName(frame), frame, bytes.size());
            message_.data = DataState::kFailed;
            endpoint_.log_.append(std::move(message_));
            return {};
        }
        announced_ = FrameWord(frame, kFrameCodeOffset);
        endpoint_.holdBack(LateFrame::kFirstDataAck);
        // Judged before anything is allocated: a declined block is never sent.
        if (endpoint_.declineData_.load() || announced_ >= kBlockSizeLimit ||
            announced_ > endpoint_.options_.blockSizeLimit ||
            (announced_ > kUnbookedBlockSize && !booking_.take(announced_))) {
            message_.data = DataState::kDeclined;
            endpoint_.log_.append(std::move(message_));
            return acknowledgeDataHeader(false) ? nextMessage() : ConnectionHub::Step{};
        }
        if (!acknowledgeDataHeader(true)) {
            message_.data = DataState::kFailed;
            booking_.clear();
            endpoint_.log_.append(std::move(message_));
            return {};
        }
        if (const std::int64_t cut = endpoint_.cutBlockAfter_.exchange(-1); cut >= 0) return cutBlock(cut);
        if (announced_ == 0) {
            std::vector<std::uint8_t> none;
            return onBlock(none);
        }
        stage_ = Stage::kBlock;
        return {announced_, false};
    }

    ConnectionHub::Step onBlock(std::vector<std::uint8_t>& bytes)
    {
        message_.block = std::move(bytes);
        message_.data = DataState::kReceived;
        message_.record = DecodeRecord(message_.block);
        const bool large = message_.block.size() > BlockBudget::kOrdinaryBlockSize;
        // Logged before the last acknowledgement, so a component whose report
        // went through finds it in the log already. Only a request that
        // needs a reply keeps a copy here to build it from.
        if (needsReply(message_)) {
            endpoint_.log_.append(message_);
        } else {
            endpoint_.log_.append(std::move(message_));
            message_ = ReceivedMessage();
        }
        booking_.clear();
        if (large) vemo::platform::ReturnFreeMemory();
        endpoint_.holdBack(LateFrame::kSecondDataAck);
        if (!acknowledgeBlock()) return {};
        return startReply();
    }

    // A test's block cut half-way: some of its bytes are read, then the
    // connection ends with the block never acknowledged.
    ConnectionHub::Step cutBlock(std::int64_t bytes)
    {
        std::vector<std::uint8_t> part(static_cast<std::size_t>(std::min<std::int64_t>(bytes, announced_)));
        if (!part.empty()) IPC_Recv(handle_, part.data(), static_cast<std::uint32_t>(part.size()), timeout());
        message_.data = DataState::kFailed;
        booking_.clear();
        endpoint_.log_.append(std::move(message_));
        return {};
    }

    static bool needsReply(const ReceivedMessage& message)
    {
        return message.code == kCustomCommandMessage || IsFileRequest(message.code);
    }

    ConnectionHub::Step startReply()
    {
        reply_ = endpoint_.buildReply(message_, how_);
        message_ = ReceivedMessage();
        if (!reply_) return nextMessage();
        if (how_.held) endpoint_.waitForRelease();
        endpoint_.holdBack(LateFrame::kReply);
        if (endpoint_.stopping()) return {};
        if (!sendReplyHeader()) {
            if (how_.held) endpoint_.releasedReplies_.fetch_add(1);
            return {};
        }
        stage_ = Stage::kReplyAck;
        return Frame32();
    }

    ConnectionHub::Step onReplyAck(const std::vector<std::uint8_t>& bytes)
    {
        const std::uint8_t* frame = bytes.data();
        if (!IsAckHeader(frame) || FrameWord(frame, kFrameCodeOffset) != kDataAckKind) {
            report("a data acknowledgement of the reply", FrameName(frame), frame, bytes.size());
            if (how_.held) endpoint_.releasedReplies_.fetch_add(1);
            return {};
        }
        // A declined reply is a clean end: the block stays here.
        if (!IsDataAck(frame)) {
            if (how_.held) endpoint_.releasedReplies_.fetch_add(1);
            return nextMessage();
        }
        if (how_.blockDelay.count() > 0) {
            endpoint_.waitUntil(SteadyNowNs() +
                                std::chrono::duration_cast<std::chrono::nanoseconds>(how_.blockDelay).count());
        }
        if (!sendReplyBlock()) {
            if (how_.held) endpoint_.releasedReplies_.fetch_add(1);
            return {};
        }
        stage_ = Stage::kReplyBlockAck;
        return Frame32();
    }

    ConnectionHub::Step onReplyBlockAck(const std::vector<std::uint8_t>& bytes)
    {
        const std::uint8_t* frame = bytes.data();
        if (how_.held) endpoint_.releasedReplies_.fetch_add(1);
        if (!IsAckHeader(frame) || FrameWord(frame, kFrameCodeOffset) != kDataAckKind) {
            report("a data acknowledgement of the reply", FrameName(frame), frame, bytes.size());
            return {};
        }
        return nextMessage();
    }

    ServiceEndpoint& endpoint_;
    const std::uint32_t handle_;
    const std::uint32_t number_;
    Stage stage_ = Stage::kHeader;
    ReceivedMessage message_;
    std::uint32_t announced_ = 0;
    BlockBudget::Booking booking_;
    CustomReply how_;
    std::optional<std::vector<std::uint8_t>> reply_;
};

ServiceEndpoint::ServiceEndpoint() : ServiceEndpoint(Options{}) {}

ServiceEndpoint::ServiceEndpoint(Options options)
    : options_(std::move(options)),
      log_(options_.log),
      budget_(options_.blockBytesLimit, std::min(options_.blockReserveBytes, options_.blockBytesLimit / 4),
              std::min(options_.blockShareBytes, options_.blockBytesLimit)),
      hub_(
          {options_.maxConnections, PerPeer(options_), options_.workers, options_.frameTimeoutMs,
           options_.blockMinBytesPerSecond},
          [this](std::uint32_t handle, std::uint32_t number) -> std::unique_ptr<ConnectionHub::Session> {
              return std::make_unique<Session>(*this, handle, number);
          },
          [this](const std::string& what) { fault(what); }),
      fileRequests_(RefusingFileRequestHandler())
{}

// Members declared after hub_ are destroyed before it, so its threads must have ended before any
// member goes.
ServiceEndpoint::~ServiceEndpoint() { stop(); }

bool ServiceEndpoint::start()
{
    if (server_.load() != 0) return false;
    const std::uint32_t server = IPC_ServerStart(options_.name.c_str());
    if (server == 0) return false;
    // Cleared before the hub starts, or the first message after a restart would be taken for one
    // that arrives during a stop.
    stopping_.store(false);
    server_.store(server);
    if (!hub_.start(server)) {
        // Back to 0, so that a later start() can try again.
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
        // Set under the mutex the waiters use. Otherwise a waiter could find stopping() false,
        // miss the notification and then go to sleep.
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
        // Copied and called without the lock, so the callback may itself call setFaultCallback
        // without a deadlock.
        callback = faultCallback_;
    }
    if (!callback) return;
    try {
        callback(what);
    } catch (...) {
        // A failing reporter must not take the endpoint down with it.
    }
}

std::optional<std::vector<std::uint8_t>> ServiceEndpoint::buildReply(const ReceivedMessage& message, CustomReply& how)
{
    if (message.code == kCustomCommandMessage) {
        {
            std::lock_guard<std::mutex> lock(settingsMutex_);
            const auto found = customReplies_.find(message.text(tag::customCommand::kName).value_or(std::string()));
            if (found != customReplies_.end()) how = found->second;
        }
        return BuildCustomReply(how, message);
    }
    if (IsFileRequest(message.code)) {
        FileRequestHandler handler;
        {
            std::lock_guard<std::mutex> lock(settingsMutex_);
            handler = fileRequests_;
        }
        return handler(message);
    }
    return std::nullopt;
}

void ServiceEndpoint::protocolError(const ProtocolError& error)
{
    protocolErrors_.fetch_add(1);
    ProtocolErrorCallback callback;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        callback = protocolErrorCallback_;
    }
    if (!callback) return;
    try {
        callback(error);
    } catch (...) {
        // A failing reporter must not take the endpoint down with it.
    }
}

void ServiceEndpoint::setProtocolErrorCallback(ProtocolErrorCallback callback)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    protocolErrorCallback_ = std::move(callback);
}

bool ServiceEndpoint::declines(std::uint32_t code) const
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return declinedCodes_.count(code) != 0;
}

// The deadline is read once, so a later stallFor neither lengthens nor shortens a wait already
// begun.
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
    // The test is needed because releaseHeldReplies notifies the same condition; without it a
    // release would end a stall early.
    stopped_.wait_until(lock, SteadyTime(untilNs), [this] { return stopping(); });
}

void ServiceEndpoint::waitForRelease()
{
    std::unique_lock<std::mutex> lock(stopMutex_);
    // The release time is read again after each wake-up, so a newer release replaces the one being
    // waited for. With a release due in 500 ms, a second call with 0 lets the reply go at once.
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
        // Stored under stopMutex_, or a waiter that had just read 0 could miss the notification
        // and sleep on.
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
    // Kept as a point in time, so a second call replaces the first instead of adding to it, and a
    // duration of 0 ends the stall for headers still to come.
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
    // Replaces an earlier entry; a reply already being prepared keeps the copy it took.
    customReplies_[name] = std::move(reply);
}

void ServiceEndpoint::setFileRequestHandler(FileRequestHandler handler)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    // Never left empty, as sendReply calls it without a test.
    fileRequests_ = handler ? std::move(handler) : RefusingFileRequestHandler();
}

void ServiceEndpoint::setFaultCallback(FaultCallback callback)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    // A fault being reported at this moment may still reach the old callback after this returns.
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
