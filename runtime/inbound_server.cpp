#include "runtime/inbound_server.h"

#include "runtime/client_state.h"
#include "runtime/command_codes.h"
#include "runtime/dispatcher.h"
#include "runtime/guarded.h"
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

void ReleaseBlock(void* data) { static_cast<OwnedRecord*>(data)->block.reset(); }

void HandleCommand(std::uint32_t connection, const std::uint8_t (&header)[kFrameSize])
{
    OwnedRecord data;
    // A fault in a callback must not leak the block it was given.
    const platform::FaultCleanup releaseOnFault(&ReleaseBlock, &data);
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

// Exceptions and processor faults are caught at the same places: a failed
// header or command ends only that command, a failed close ends the
// connection, a failed callback of kind 9 or 10 is passed over.
void ServeConnection(std::uint32_t connection)
{
    std::uint8_t header[kFrameSize] = {};
    bool ends = false;
    while (!ends && !Stopping()) {
        bool accepted = false;
        if (!GuardedRun([&] { accepted = ReadCommand(connection, header, ends); })) continue;
        if (!accepted) continue;
        GuardedRun([&] { HandleCommand(connection, header); });
    }
    GuardedRun([&] {
        if (const IpcFunctions* ipc = CurrentIpc()) ipc->closeConnection(connection);
        g_client.attached.store(0);
        Notify(kConnectionEndKind);
    });
}

void InboundServerThread()
{
    GuardedRun([] { Notify(kThreadStartKind); });
    GuardedRun([] {
        while (!Stopping()) {
            const IpcFunctions* ipc = CurrentIpc();
            if (ipc == nullptr) break;
            const std::uint32_t connection =
                ipc->serverWaitForConnection(g_client.serverHandle.load(), kInboundWaitMs);
            if (!IsValidConnection(connection)) continue;
            ServeConnection(connection);
        }
    });
    GuardedRun([] { Notify(kThreadEndKind); });
}

}  // namespace vemo
