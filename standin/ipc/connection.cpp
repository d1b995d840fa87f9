#include "connection.h"

#include "connection_impl.h"

namespace vemo::ipc {

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() = default;

std::int32_t Connection::Recv(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    return impl_->Recv(buffer, count, timeoutMs);
}

std::int32_t Connection::Send(const void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    return impl_->Send(buffer, count, timeoutMs);
}

std::int32_t Connection::RecvAvailable(void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    return impl_->RecvAvailable(buffer, count, timeoutMs);
}

std::uint32_t Connection::PeerProcess() const { return impl_->PeerProcess(); }

void Connection::Close() { impl_->Close(); }

}  // namespace vemo::ipc
