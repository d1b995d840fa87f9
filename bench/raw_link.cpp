#include "raw_link.h"

#include "bench_protocol.h"

#include "ipc_api.h"
#include "transport/frame.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vemo::bench {

namespace {

class SocketLink final : public Link {
public:
    explicit SocketLink(int fd) : fd_(fd) {}
    ~SocketLink() override { ::close(fd_); }

    bool Send(const void* data, std::uint32_t size) override
    {
        const auto* at = static_cast<const std::uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = ::send(fd_, at, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::uint32_t>(n);
        }
        return true;
    }

    bool Recv(void* data, std::uint32_t size) override
    {
        auto* at = static_cast<std::uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = ::recv(fd_, at, size, MSG_WAITALL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::uint32_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

sockaddr_un Address(const std::string& dir, const std::string& server)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s", dir.c_str(), server.c_str());
    return addr;
}

class UnixSockets final : public RawTransport {
public:
    explicit UnixSockets(std::string dir) : dir_(std::move(dir)) {}
    ~UnixSockets() override
    {
        if (listener_ >= 0) ::close(listener_);
    }
    const char* Name() const override { return "raw Unix socket"; }

    Link* Connect(const std::string& server) override
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = Address(dir_, server);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            if (fd >= 0) ::close(fd);
            return nullptr;
        }
        return new SocketLink(fd);
    }

    bool Listen(const std::string& server) override
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = Address(dir_, server);
        ::unlink(addr.sun_path);
        return listener_ >= 0 && ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
               ::listen(listener_, 4) == 0;
    }

    Link* Accept() override
    {
        pollfd pfd {listener_, POLLIN, 0};
        if (::poll(&pfd, 1, 10000) != 1) return nullptr;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return fd < 0 ? nullptr : new SocketLink(fd);
    }

private:
    std::string dir_;
    int listener_ = -1;
};

class IpcLink final : public Link {
public:
    explicit IpcLink(std::uint32_t handle) : handle_(handle) {}
    ~IpcLink() override { IPC_CloseConnection(handle_); }
    bool Send(const void* data, std::uint32_t size) override { return IPC_Send(handle_, data, size, kTimeoutMs) > 0; }
    bool Recv(void* data, std::uint32_t size) override { return IPC_Recv(handle_, data, size, kTimeoutMs) > 0; }

private:
    std::uint32_t handle_;
};

class IpcLibrary final : public RawTransport {
public:
    IpcLibrary() { IPC_Init(); }
    ~IpcLibrary() override
    {
        if (server_ != 0) IPC_ServerStop(server_);
        IPC_Done();
    }
    const char* Name() const override { return "raw libIPC"; }

    Link* Connect(const std::string& server) override
    {
        const std::uint32_t handle = IPC_Connect(server.c_str(), 5000);
        return IsValidConnection(handle) ? new IpcLink(handle) : nullptr;
    }

    bool Listen(const std::string& server) override
    {
        server_ = IPC_ServerStart(server.c_str());
        return server_ != 0;
    }

    Link* Accept() override
    {
        const std::uint32_t handle = IPC_ServerWaitForConnection(server_, 10000);
        return IsValidConnection(handle) ? new IpcLink(handle) : nullptr;
    }

private:
    std::uint32_t server_ = 0;
};

}  // namespace

RawTransport* UnixSocketTransport(const std::string& ipcDir) { return new UnixSockets(ipcDir); }
RawTransport* IpcLibraryTransport() { return new IpcLibrary(); }

bool RawRequest(Link& link, const std::uint8_t* command, const Bytes& record)
{
    std::uint8_t frame[kFrameSize] = {};
    std::uint8_t ack[kFrameSize];
    if (!link.Send(command, kFrameSize) || !link.Recv(ack, kFrameSize) || !IsCommandAck(ack)) return false;
    WriteDataHeader(frame, static_cast<std::uint32_t>(record.size()));
    return link.Send(frame, kFrameSize) && link.Recv(ack, kFrameSize) && IsDataAck(ack) &&
           link.Send(record.data(), static_cast<std::uint32_t>(record.size())) && link.Recv(ack, kFrameSize) &&
           IsDataAck(ack);
}

static bool ReceiveBlockInto(Link& link, Bytes& buffer)
{
    std::uint8_t frame[kFrameSize];
    if (!link.Recv(frame, kFrameSize) || !IsDataHeader(frame)) return false;
    const std::uint32_t size = FrameWord(frame, kFrameCodeOffset);
    std::uint8_t ack[kFrameSize] = {};
    WriteAckHeader(ack, kDataAckKind, 1);
    if (!link.Send(ack, kFrameSize)) return false;
    if (buffer.size() < size) buffer.resize(size);
    return (size == 0 || link.Recv(buffer.data(), size)) && link.Send(ack, kFrameSize);
}

bool RawReceive(Link& link, Bytes& buffer) { return ReceiveBlockInto(link, buffer); }

bool RawAcceptCommand(Link& link, Bytes& buffer)
{
    std::uint8_t header[kFrameSize];
    if (!link.Recv(header, kFrameSize)) return false;
    std::uint8_t ack[kFrameSize] = {};
    WriteAckHeader(ack, kCommandAckKind, 1);
    if (!link.Send(ack, kFrameSize)) return false;
    return FrameWord(header, kFrameFlagOffset) == 0 || ReceiveBlockInto(link, buffer);
}

}  // namespace vemo::bench
