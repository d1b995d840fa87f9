#include "runtime/inbound_server.h"

#include "runtime/client_state.h"
#include "runtime/command_codes.h"
#include "runtime/dispatcher.h"
#include "transport/block_transfer.h"
#include "transport/frame.h"

namespace vemo {

namespace {

void Notify(std::uint32_t kind)
{
    if (VemoClientCallback callback = CallbackFor(kind)) callback(0, nullptr);
}

bool Stopping() { return g_client.stopFlag.load() != 0; }

// Reads, tests and acknowledges one header. True when a command with a
// non-zero code was accepted; false to go on reading; ends is set when the
// service closed the connection.
bool ReadCommand(std::uint32_t connection, std::uint8_t (&header)[kFrameSize], bool& ends)
{
    const IpcFunctions* ipc = CurrentIpc();
    if (ipc == nullptr) {
        ends = true;
        return false;
    }
    const std::int32_t r = ipc->recv(connection, header, kFrameSize, kInboundWaitMs);
    if (r == 0 || r == -2) return false;
    if (r == -1) {
        ends = true;
        return false;
    }
    if (!IsAcceptableCommand(header)) {
        AcknowledgeCommand(connection, 0, kInboundTimeoutMs);
        return false;
    }
    if (!AcknowledgeCommand(connection, 1, kInboundTimeoutMs)) return false;
    return FrameWord(header, kFrameCodeOffset) != kProbeCommand;
}

void HandleCommand(std::uint32_t connection, const std::uint8_t (&header)[kFrameSize])
{
    OwnedRecord data;
    if (FrameWord(header, kFrameFlagOffset) != 0 &&
        ReceiveRecord(connection, data, kInboundTimeoutMs) != kExchangeOk) {
        return;
    }
    DispatchCommand(connection, FrameWord(header, kFrameCodeOffset), data);
}

}  // namespace

bool IsAcceptableCommand(const std::uint8_t* header)
{
    if (header == nullptr) return false;
    if (FrameWord(header, kFrameThirdWordOffset) != 0) return false;
    const std::uint32_t code = FrameWord(header, kFrameCodeOffset);
    return code == kProbeCommand || (code >= kAttachCommand && code <= kLastCommand);
}

void ServeConnection(std::uint32_t connection)
{
    std::uint8_t header[kFrameSize] = {};
    bool ends = false;
    while (!ends && !Stopping()) {
        bool accepted = false;
        try {
            accepted = ReadCommand(connection, header, ends);
        } catch (...) {
            continue;
        }
        if (!accepted) continue;
        try {
            HandleCommand(connection, header);
        } catch (...) {
        }
    }
    try {
        if (const IpcFunctions* ipc = CurrentIpc()) ipc->closeConnection(connection);
        g_client.attached.store(0);
        Notify(kConnectionEndKind);
    } catch (...) {
    }
}

void InboundServerThread()
{
    try {
        Notify(kThreadStartKind);
    } catch (...) {
    }
    try {
        while (!Stopping()) {
            const IpcFunctions* ipc = CurrentIpc();
            if (ipc == nullptr) break;
            const std::uint32_t connection =
                ipc->serverWaitForConnection(g_client.serverHandle.load(), kInboundWaitMs);
            if (!IsValidConnection(connection)) continue;
            ServeConnection(connection);
        }
    } catch (...) {
    }
    try {
        Notify(kThreadEndKind);
    } catch (...) {
    }
}

}  // namespace vemo
