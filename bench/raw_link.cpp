/*
 * Plays the frame exchange of a request, a reply and an attach by hand over a Link, and supplies
 * the Link and RawTransport built on the IPC library. A header is acknowledged before the next
 * step, and a data block once more after its bytes. Both sides must keep this order, or each ends
 * up waiting for the other. The exchanges stop with false at the first failed step, which leaves
 * the link in the middle of an exchange.
 */
#include "raw_link.h"

#include "bench_protocol.h"

#include "ipc_api.h"
#include "transport/frame.h"

namespace vemo::bench {

namespace {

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
        // Zero means that no server was started. A running one is stopped before IPC_Done ends the
        // library's use.
        if (server_ != 0) IPC_ServerStop(server_);
        IPC_Done();
    }
    const char* Name() const override { return name_.c_str(); }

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
    const std::string name_ = std::string("raw ") + kIpcLibraryName;
    std::uint32_t server_ = 0;
};

}  // namespace

RawTransport* IpcLibraryTransport() { return new IpcLibrary(); }

// The command must point to a full frame of kFrameSize bytes. For a 100-byte record the link
// carries the command frame, a data header announcing 100 and then the 100 bytes, with one
// acknowledgement read after each of the three.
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
    // The buffer grows but never shrinks: a 100-byte block received into a 4096-byte buffer leaves
    // its size at 4096, so size() is not the length of the block.
    if (buffer.size() < size) buffer.resize(size);
    // An empty block has no bytes to read, yet its second acknowledgement is still sent.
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
    // A zero flag word means that no block follows, so the exchange is complete with the command's
    // acknowledgement and buffer is left alone.
    return FrameWord(header, kFrameFlagOffset) == 0 || ReceiveBlockInto(link, buffer);
}

}  // namespace vemo::bench
