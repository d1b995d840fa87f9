#include "connection.h"

#include "connection_impl.h"
#include "transfer_result.h"

#include <climits>
#include <optional>

namespace vemo::ipc {

namespace {

// What a transfer gives without reaching the system, or nullopt when it
// goes on: an unusable connection fails, nothing to move moves nothing,
// and a count the result cannot carry as a positive 32-bit value is refused.
std::optional<std::int32_t> Refusal(const Connection::Impl& impl, bool haveBuffer, std::uint32_t count)
{
    if (!impl.Usable()) {
        return kTransferBroken;
    }
    if (count == 0) {
        return 0;
    }
    if (!haveBuffer || count > static_cast<std::uint32_t>(INT32_MAX)) {
        return kTransferBadArgument;
    }
    return std::nullopt;
}

}  // namespace

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() = default;

std::int32_t Connection::Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    if (const auto refused = Refusal(*impl_, buffer != nullptr, count)) {
        return *refused;
    }
    return impl_->Recv(buffer, count, timeoutMs);
}

std::int32_t Connection::Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    if (const auto refused = Refusal(*impl_, buffer != nullptr, count)) {
        return *refused;
    }
    return impl_->Send(buffer, count, timeoutMs);
}

std::int32_t Connection::RecvAvailable(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    if (const auto refused = Refusal(*impl_, buffer != nullptr, count)) {
        return *refused;
    }
    return impl_->RecvAvailable(buffer, count, timeoutMs);
}

std::uint32_t Connection::PeerProcess() const { return impl_->PeerProcess(); }

void Connection::Close() { impl_->Close(); }

}  // namespace vemo::ipc
