/*
 * Hands each call to the backend's Impl; a null from Impl::Start becomes a null Server.
 */
#include "server.h"

#include "server_impl.h"

namespace vemo::ipc {

std::shared_ptr<Server> Server::Start(const char* name)
{
    std::unique_ptr<Impl> impl = Impl::Start(name);
    return impl ? std::make_shared<Server>(std::move(impl)) : nullptr;
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
Server::~Server() = default;

std::shared_ptr<Connection> Server::Wait(std::uint32_t timeoutMs) { return impl_->Wait(timeoutMs); }

void Server::Stop() { impl_->Stop(); }

bool Server::Stopped() const { return impl_->Stopped(); }

}  // namespace vemo::ipc
