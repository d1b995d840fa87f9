/*
 * Runs exchanges with a component over one connection, whose handle sits in an atomic with 0
 * meaning none. The commands funnel into sendLocked, which sends a header and then, if there is
 * data, a block. Each transfer method holds exchangeMutex_ from its first step to its last, while
 * connect and close do not take it, so a close can break into a running exchange.
 */
#include "standin/service/component_link.h"

#include "transport/ipc_api.h"
#include "transport/protocol.h"
#include "transport/frame.h"

namespace vemo::service {

namespace {

// A component's replies are small records; anything larger is refused.
constexpr std::uint32_t kReplySizeLimit = 1024 * 1024;

}  // namespace

ComponentLink::~ComponentLink() { close(); }

bool ComponentLink::connect(const std::string& serverName, std::uint32_t timeoutMs)
{
    close();
    const std::uint32_t handle = IPC_Connect(serverName.c_str(), timeoutMs);
    if (!IsValidConnection(handle)) return false;
    handle_.store(handle);
    return true;
}

void ComponentLink::close()
{
    // Swapping in 0 gives the handle to just one of several concurrent callers, so it is closed
    // once. Taking exchangeMutex_ here would make the close wait for the very exchange it is meant
    // to wake.
    if (const std::uint32_t handle = handle_.exchange(0); handle != 0) IPC_CloseConnection(handle);
}

// Expects exchangeMutex_ to be held. Data that is present but empty still sets the flag to 1 and
// sends a block; a header not answered with kExchangeOk ends the exchange before the block goes
// out.
std::uint32_t ComponentLink::sendLocked(std::uint32_t handle, std::uint32_t code, const Data& data)
{
    const std::uint32_t timeout = timeoutMs_.load();
    const Acknowledgement ack = SendHeader(handle, CommandHeader(code, data ? 1 : 0), timeout);
    if (ack.result != kExchangeOk || !data) return ack.result;
    return SendBlock(handle, *data, timeout);
}

std::uint32_t ComponentLink::send(std::uint32_t code, const Data& data)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    // Loaded once, so header and block use the same handle even if another thread reconnects in
    // between.
    const std::uint32_t handle = handle_.load();
    if (handle == 0) return kExchangeFailed;
    return sendLocked(handle, code, data);
}

std::uint32_t ComponentLink::attach(const std::string& taskName, const std::vector<ListedAlert>& alerts)
{
    return send(kAttachCommand, BuildAttachRecord(taskName, alerts));
}

std::uint32_t ComponentLink::attachWith(const Data& record) { return send(kAttachCommand, record); }

std::uint32_t ComponentLink::stop(const Data& data) { return send(kStopCommand, data); }

std::uint32_t ComponentLink::forward(std::uint32_t code, const Data& data)
{
    if (!IsForwardedCommand(code)) return kExchangeFailed;
    return send(code, data);
}

std::uint32_t ComponentLink::probe() { return send(kProbeCommand); }

std::optional<std::uint32_t> ComponentLink::queryStatus(DecodedRecord* reply)
{
    // Held until the reply is in, so no other caller's exchange slips between query and answer.
    // This is why sendLocked is used below: send would lock the same mutex again.
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    const std::uint32_t handle = handle_.load();
    if (handle == 0) return std::nullopt;
    if (sendLocked(handle, kStatusQueryCommand, std::nullopt) != kExchangeOk) return std::nullopt;
    std::vector<std::uint8_t> block;
    if (service::ReceiveBlock(handle, block, kReplySizeLimit, timeoutMs_.load()) != kExchangeOk) return std::nullopt;
    DecodedRecord record = DecodeRecord(block);
    // Read before the record is moved out. The caller's reply is filled even when this field is
    // missing, but stays untouched when an earlier step failed.
    const std::optional<std::uint32_t> status = record.u32(tag::statusReply::kStatus);
    if (reply != nullptr) *reply = std::move(record);
    return status;
}

Acknowledgement ComponentLink::sendRawHeader(const Frame& header)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    const std::uint32_t handle = handle_.load();
    if (handle == 0) return {};
    return SendHeader(handle, header, timeoutMs_.load());
}

std::int32_t ComponentLink::sendBytes(const void* data, std::uint32_t count, std::uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    // The caller's timeout applies here, not the one from setTimeout.
    return IPC_Send(handle_.load(), data, count, timeoutMs);
}

std::int32_t ComponentLink::receiveBytes(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    return IPC_Recv(handle_.load(), buffer, count, timeoutMs);
}

std::uint32_t ComponentLink::receiveBlock(std::vector<std::uint8_t>& block)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    const std::uint32_t handle = handle_.load();
    if (handle == 0) return kExchangeFailed;
    return service::ReceiveBlock(handle, block, kReplySizeLimit, timeoutMs_.load());
}

}  // namespace vemo::service
