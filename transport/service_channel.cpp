#include "transport/service_channel.h"

#include "transport/block_transfer.h"
#include "transport/ipc_binding.h"
#include "transport/protocol.h"

#include <utility>

namespace vemo {

using enum ExchangeResult;

ServiceChannel::Hold::Hold(ServiceChannel& channel) : channel_(channel)
{
    if (!channel_.requestLock_.ready()) return;
    channel_.requestLock_.enter();
    held_ = true;
}

ServiceChannel::Hold::~Hold()
{
    if (held_) channel_.requestLock_.leave();
}

void ServiceChannel::setUp() { requestLock_.setUp(); }

namespace {

// The most a component keeps for replies it is no longer reading.
constexpr std::uint32_t kSpareMaxSize = 4 * 1024 * 1024;

}  // namespace

void ServiceChannel::tearDown()
{
    {
        Hold hold(*this);
        spare_ = SpareBlock{};
    }
    requestLock_.tearDown();
}

void ServiceChannel::reset()
{
    Hold hold(*this);
    forget();
}

bool ServiceChannel::isOpen() const
{
    const Standing standing = standing_.load();
    if (standing == Standing::kOutOfStep) return true;
    return standing != Standing::kGivenUp && IsValidConnection(serviceConnection_.load());
}

ExchangeResult ServiceChannel::sendRequest(std::uint32_t code, const std::uint8_t* record)
{
    if (record == nullptr || !isOpen()) return kFailed;
    const Hold hold(*this);
    return sendRequest(hold, code, record);
}

ExchangeResult ServiceChannel::sendRequest(const Hold& hold, std::uint32_t code, const std::uint8_t* record)
{
    if (record == nullptr || !isOpen() || !hold || !settle()) return kFailed;
    // An attach may have replaced the connection while we waited.
    TransferTally tally;
    const ExchangeResult r =
        SendCommandWithRecord(serviceConnection_.load(), code, kRequestFourthWord, record, kRequestTimeoutMs, &tally);
    judge(r, tally);
    return r;
}

ExchangeResult ServiceChannel::exchange(std::uint32_t code, const std::uint8_t* record, OwnedRecord& reply,
                                        std::uint32_t maxReplySize)
{
    reply = OwnedRecord{};
    if (record == nullptr || !isOpen()) return kFailed;
    Hold hold(*this);
    if (!hold || !settle()) return kFailed;
    const std::uint32_t connection = serviceConnection_.load();
    TransferTally tally;
    ExchangeResult r = SendCommandWithRecord(connection, code, 0, record, kRequestTimeoutMs, &tally);
    if (r == kOk) r = ReceiveRecord(connection, reply, kRequestTimeoutMs, &spare_, maxReplySize, &tally);
    judge(r, tally);
    return r;
}

ExchangeResult ServiceChannel::exchangeUntilStopped(std::uint32_t code, const std::uint8_t* record, OwnedRecord& reply,
                                                    bool (*stopRequested)())
{
    reply = OwnedRecord{};
    if (record == nullptr || !isOpen()) return kFailed;
    Hold hold(*this);
    // Stopped components send nothing that would be answered, and so wait
    // for nothing either.
    if (!hold || stopRequested() || !settle()) return kFailed;
    const std::uint32_t connection = serviceConnection_.load();
    TransferTally tally;
    if (const ExchangeResult r = SendCommandWithRecord(connection, code, 0, record, kRequestTimeoutMs, &tally);
        r != kOk) {
        judge(r, tally);
        return r;
    }
    for (;;) {
        if (stopRequested()) {
            standing_.store(Standing::kReplyOwed);
            return kFailed;
        }
        const std::uint32_t before = tally.whole;
        const ExchangeResult r =
            PollRecord(connection, reply, kReplyPollMs, kRequestTimeoutMs, &spare_, kMaxBlockSize, &tally);
        // Only a poll in which nothing came leaves the stream where it was;
        // a block that timed out after its header did not.
        if (r == kTimedOut && tally.whole == before) {
            tally.broken = TransferResult::kDone;
            platform::SleepMs(kReplyPauseMs);
            continue;
        }
        judge(r, tally);
        return r;
    }
}

bool ServiceChannel::probe(const Hold& hold)
{
    // A connection out of step, given up or still owing a reply is no use:
    // the attach replaces it.
    if (!hold || standing_.load() == Standing::kOutOfStep || !isOpen() || !takeOwedReply()) return false;
    return SendCommand(serviceConnection_.load(), kProbeCommand, 0, 0, 0, kRequestTimeoutMs) == kOk;
}

bool ServiceChannel::reconnect(const Hold& hold) { return hold && connectAnew(); }

bool ServiceChannel::hasConnection(const Hold& hold) const
{
    return hold && (serviceConnection_.load() != 0 || standing_.load() == Standing::kOutOfStep);
}

void ServiceChannel::close(const Hold& hold)
{
    if (!hold) return;
    if (const std::uint32_t connection = serviceConnection_.load(); connection != 0) {
        ipc::CloseConnection(connection);
    }
    forget();
}

void ServiceChannel::recycle(OwnedRecord& reply)
{
    OwnedRecord given = std::move(reply);
    reply = OwnedRecord{};
    // While another exchange holds the lock the block is simply released:
    // waiting for it would cost more than a new block.
    if (!given || given.size > kSpareMaxSize || !requestLock_.tryEnter()) return;
    // Every block the exchanges hand out holds at least kSpareMinSize bytes.
    const std::uint32_t capacity = given.size > kSpareMinSize ? given.size : kSpareMinSize;
    // The block kept before goes with given, once the lock is left.
    std::swap(spare_.block, given.block);
    spare_.size = capacity;
    requestLock_.leave();
}

void ServiceChannel::adopt(std::uint32_t connection)
{
    Hold hold(*this);
    forget();
    serviceConnection_.store(connection);
}

bool ServiceChannel::connectAnew()
{
    if (const std::uint32_t old = serviceConnection_.load(); IsValidConnection(old)) ipc::CloseConnection(old);
    forget();
    const std::uint32_t connection = ipc::Connect(kServiceEndpoint, kConnectTimeoutMs);
    if (!IsValidConnection(connection)) return false;
    serviceConnection_.store(connection);
    platform::SleepMs(newConnectionPauseMs_.load());
    return true;
}

// Takes a reply that a stop left owed off the connection, so the next
// exchange reads its own acknowledgements. False when it did not come
// within one poll: it may still come at any time.
bool ServiceChannel::takeOwedReply()
{
    if (standing_.load() != Standing::kReplyOwed) return true;
    standing_.store(Standing::kInStep);
    OwnedRecord late;
    return PollRecord(serviceConnection_.load(), late, kReplyPollMs, kRequestTimeoutMs) == ExchangeResult::kOk;
}

// A reply still owed after its poll could meet any later exchange on the
// same stream, and the service would read our next header in place of the
// acknowledgement it awaits: that connection is given up for a new one, as
// is one that an exchange left out of step.
bool ServiceChannel::settle()
{
    switch (standing_.load()) {
    case Standing::kInStep: return true;
    case Standing::kReplyOwed: return takeOwedReply() || connectAnew();
    case Standing::kOutOfStep: return connectAnew();
    case Standing::kGivenUp: return false;
    }
    return false;
}

void ServiceChannel::judge(ExchangeResult r, const TransferTally& tally)
{
    if (r == kOk) return;
    switch (tally.broken) {
    // Ended on a whole frame, declined or foreign: the peer knows where we are.
    case TransferResult::kDone: return;
    // Nothing sent on it can be lost, and reconnecting is the attach's call.
    case TransferResult::kPeerClosed: standing_.store(Standing::kGivenUp); return;
    case TransferResult::kTimedOut:
    case TransferResult::kFailed:
        // A first frame that did not go out left nothing behind.
        if (tally.whole == 0) return;
        break;
    }
    // The peer may still send what we no longer wait for, or wait for what
    // we will not send: nothing more goes out on this stream.
    standing_.store(Standing::kOutOfStep);
    if (const std::uint32_t old = serviceConnection_.exchange(0); IsValidConnection(old)) ipc::CloseConnection(old);
    platform::DebugOutput("VemoClient: an exchange with the service failed midway; its connection is replaced\n");
}

void ServiceChannel::forget()
{
    serviceConnection_.store(0);
    standing_.store(Standing::kInStep);
}

}  // namespace vemo
