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

void ServiceChannel::Hold::leaveAfterFault(void* hold)
{
    auto* self = static_cast<Hold*>(hold);
    if (self->held_) self->channel_.requestLock_.leave();
}

void ServiceChannel::setUp() { requestLock_.setUp(); }

namespace {

// Replies smaller than this come from the heap's reused memory anyway.
constexpr std::uint32_t kSpareMinSize = 128 * 1024;
// The most a component keeps for replies it is no longer reading.
constexpr std::uint32_t kSpareMaxSize = 4 * 1024 * 1024;

}  // namespace

void ServiceChannel::tearDown()
{
    requestLock_.tearDown();
    SpareBlock none;
    keepSpare(none);
}

void ServiceChannel::reset()
{
    Hold hold(*this);
    forget();
}

bool ServiceChannel::isOpen() const { return IsValidConnection(serviceConnection_.load()); }

ExchangeResult ServiceChannel::sendRequest(std::uint32_t code, const std::uint8_t* record)
{
    if (record == nullptr || !isOpen()) return kFailed;
    Hold hold(*this);
    if (!hold || !settle()) return kFailed;
    // An attach may have replaced the connection while we waited.
    return SendCommandWithRecord(serviceConnection_.load(), code, kRequestFourthWord, record, kRequestTimeoutMs);
}

ExchangeResult ServiceChannel::exchange(std::uint32_t code, const std::uint8_t* record, OwnedRecord& reply,
                                        std::uint32_t maxReplySize)
{
    reply = OwnedRecord{};
    if (record == nullptr || !isOpen()) return kFailed;
    Hold hold(*this);
    if (!hold || !settle()) return kFailed;
    const std::uint32_t connection = serviceConnection_.load();
    if (const ExchangeResult r = SendCommandWithRecord(connection, code, 0, record, kRequestTimeoutMs); r != kOk) {
        return r;
    }
    SpareBlock spare = takeSpare();
    const ExchangeResult r = ReceiveRecord(connection, reply, kRequestTimeoutMs, &spare, maxReplySize);
    if (spare.block) keepSpare(spare);
    if (r != kOk) reply = OwnedRecord{};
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
    if (const ExchangeResult r = SendCommandWithRecord(connection, code, 0, record, kRequestTimeoutMs); r != kOk) {
        return r;
    }
    for (;;) {
        if (stopRequested()) {
            replyOwed_ = true;
            return kFailed;
        }
        const ExchangeResult r = PollRecord(connection, reply, kReplyPollMs, kRequestTimeoutMs);
        if (r != kTimedOut) return r;
        platform::SleepMs(kReplyPauseMs);
    }
}

bool ServiceChannel::probe(const Hold& hold)
{
    // A connection that still owes a reply is no use: the attach replaces it.
    if (!hold || !isOpen() || !takeOwedReply()) return false;
    return SendCommand(serviceConnection_.load(), kProbeCommand, 0, 0, 0, kRequestTimeoutMs) == kOk;
}

bool ServiceChannel::reconnect(const Hold& hold) { return hold && connectAnew(); }

bool ServiceChannel::hasConnection(const Hold& hold) const { return hold && serviceConnection_.load() != 0; }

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
    SpareBlock spare;
    if (reply.block && reply.size >= kSpareMinSize && reply.size <= kSpareMaxSize) {
        spare.block = std::move(reply.block);
        spare.size = reply.size;
    }
    reply = OwnedRecord{};
    if (spare.block) keepSpare(spare);
}

SpareBlock ServiceChannel::takeSpare()
{
    SpareBlock taken;
    if (spareBusy_.exchange(true, std::memory_order_acquire)) return taken;
    taken = std::move(spare_);
    spare_ = SpareBlock{};
    spareBusy_.store(false, std::memory_order_release);
    return taken;
}

// Keeps spare in place of the block kept before, or releases it when the
// slot is in use this moment; an empty spare releases the kept block.
void ServiceChannel::keepSpare(SpareBlock& spare)
{
    if (spareBusy_.exchange(true, std::memory_order_acquire)) {
        spare = SpareBlock{};
        return;
    }
    spare_ = std::move(spare);
    spare = SpareBlock{};
    spareBusy_.store(false, std::memory_order_release);
}

void ServiceChannel::adopt(std::uint32_t connection)
{
    Hold hold(*this);
    forget();
    serviceConnection_.store(connection);
}

bool ServiceChannel::connectAnew()
{
    if (isOpen()) ipc::CloseConnection(serviceConnection_.load());
    forget();
    const std::uint32_t connection = ipc::Connect(kServiceEndpoint, kConnectTimeoutMs);
    if (!IsValidConnection(connection)) return false;
    serviceConnection_.store(connection);
    platform::SleepMs(kNewConnectionPauseMs);
    return true;
}

// Takes a reply that a stop left owed off the connection, so the next
// exchange reads its own acknowledgements. False when it did not come
// within one poll: it may still come at any time.
bool ServiceChannel::takeOwedReply()
{
    if (!replyOwed_) return true;
    replyOwed_ = false;
    OwnedRecord late;
    return PollRecord(serviceConnection_.load(), late, kReplyPollMs, kRequestTimeoutMs) == ExchangeResult::kOk;
}

// A reply still owed after its poll could meet any later exchange on the
// same stream, and the service would read our next header in place of the
// acknowledgement it awaits: that connection is given up for a new one.
bool ServiceChannel::settle() { return takeOwedReply() || connectAnew(); }

void ServiceChannel::forget()
{
    serviceConnection_.store(0);
    replyOwed_ = false;
}

}  // namespace vemo
