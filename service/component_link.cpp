/*
 * Carries commands and raw bytes over one IPC connection to a component. Whole commands go through
 * SendLocked under exchangeMutex_, which covers the header, its acknowledgement and the optional
 * data block, so exchanges started by several threads do not interleave. handle_ is atomic, with 0
 * for no connection; Connect and Close change it without taking the mutex, so neither waits for an
 * exchange under way.
 */
#include "service/component_link.h"

#include "transport/ipc_api.h"
#include "transport/protocol.h"
#include "transport/frame.h"

namespace vemo::service {

namespace {

// A component's replies are small records; anything larger is refused.
constexpr std::uint32_t kReplySizeLimit = 1024 * 1024;

}  // namespace

ComponentLink::~ComponentLink() { Close(); }

bool ComponentLink::Connect(const std::string& serverName, std::uint32_t timeoutMs)
{
    // Closed before the new attempt, so a failed Connect leaves the link unconnected instead of on
    // its earlier peer.
    Close();
    const std::uint32_t handle = IPC_Connect(serverName.c_str(), timeoutMs);
    if (!IsValidConnection(handle)) return false;
    handle_.store(handle);
    return true;
}

void ComponentLink::Close()
{
    // The exchange hands the handle to one caller: of two concurrent closes, the later one reads 0
    // and does nothing.
    if (const std::uint32_t handle = handle_.exchange(0); handle != 0) IPC_CloseConnection(handle);
}

// The caller must hold exchangeMutex_. Taking the lock outside lets QueryStatus keep its request
// and the reply in one critical section.
std::uint32_t ComponentLink::SendLocked(std::uint32_t handle, std::uint32_t code, const Data& data)
{
    const std::uint32_t timeout = timeoutMs_.load();
    const Acknowledgement ack = SendHeader(handle, CommandHeader(code, data ? 1 : 0), timeout);
    // The block follows only an accepted header; on a refusal the caller gets the
    // acknowledgement's result and no data is sent.
    if (ack.result != kExchangeOk || !data) return ack.result;
    return SendBlock(handle, *data, timeout);
}

std::uint32_t ComponentLink::Send(std::uint32_t code, const Data& data)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    const std::uint32_t handle = handle_.load();
    if (handle == 0) return kExchangeFailed;
    return SendLocked(handle, code, data);
}

std::uint32_t ComponentLink::Attach(const std::string& taskName, const std::vector<ListedAlert>& alerts)
{
    return Send(kAttachCommand, BuildAttachRecord(taskName, alerts));
}

std::uint32_t ComponentLink::AttachWith(const Data& record) { return Send(kAttachCommand, record); }

std::uint32_t ComponentLink::Stop(const Data& data) { return Send(kStopCommand, data); }

std::uint32_t ComponentLink::Forward(std::uint32_t code, const Data& data)
{
    // Commands with a method of their own are refused before anything is sent. The status query
    // 0xFF220005, for one, is followed by a reply block that Send does not read.
    if (!IsForwardedCommand(code)) return kExchangeFailed;
    return Send(code, data);
}

std::uint32_t ComponentLink::Probe() { return Send(kProbeCommand); }

std::optional<std::uint32_t> ComponentLink::QueryStatus(DecodedRecord* reply)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    const std::uint32_t handle = handle_.load();
    if (handle == 0) return std::nullopt;
    if (SendLocked(handle, kStatusQueryCommand, std::nullopt) != kExchangeOk) return std::nullopt;
    std::vector<std::uint8_t> block;
    // Unqualified, the name would find the one-argument member, which hides the free function.
    if (service::ReceiveBlock(handle, block, kReplySizeLimit, timeoutMs_.load()) != kExchangeOk) return std::nullopt;
    DecodedRecord record = DecodeRecord(block);
    // Read before record is moved into reply. A record without the field gives nullopt although
    // reply is filled; the earlier failures leave reply untouched.
    const std::optional<std::uint32_t> status = record.U32(tag::statusReply::kStatus);
    if (reply != nullptr) *reply = std::move(record);
    return status;
}

Acknowledgement ComponentLink::SendRawHeader(const Frame& header)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    const std::uint32_t handle = handle_.load();
    if (handle == 0) return {};
    return SendHeader(handle, header, timeoutMs_.load());
}

std::int32_t ComponentLink::SendBytes(const void* data, std::uint32_t count, std::uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    return IPC_Send(handle_.load(), data, count, timeoutMs);
}

std::int32_t ComponentLink::ReceiveBytes(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    return IPC_Recv(handle_.load(), buffer, count, timeoutMs);
}

std::uint32_t ComponentLink::ReceiveBlock(std::vector<std::uint8_t>& block)
{
    std::lock_guard<std::mutex> lock(exchangeMutex_);
    const std::uint32_t handle = handle_.load();
    if (handle == 0) return kExchangeFailed;
    return service::ReceiveBlock(handle, block, kReplySizeLimit, timeoutMs_.load());
}

}  // namespace vemo::service
