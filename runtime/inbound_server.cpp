#include "runtime/inbound_server.h"

#include "runtime/client_state.h"
#include "runtime/component_calls.h"
#include "runtime/dispatcher.h"
#include "transport/block_transfer.h"
#include "transport/frame.h"
#include "transport/ipc_binding.h"
#include "vemo_client.h"

namespace vemo {

namespace {

void Notify(std::uint32_t kind)
{
    if (VemoClientCallback callback = g_client.callback(kind)) CallCallback(callback, kind, 0, nullptr);
}

bool Stopping() { return g_client.stopRequested(); }

void HandleCommand(std::uint32_t connection, const std::uint8_t (&header)[kFrameSize])
{
    OwnedRecord data;
    if (FrameWord(header, kFrameFlagOffset) != 0 &&
        ReceiveRecord(connection, data, kInboundTimeoutMs) != ExchangeResult::kOk) {
        return;
    }
    // Callbacks get the block without its size: what they read is bounded
    // by the record's total size alone.
    if (!BoundTotalSize(data)) return;
    DispatchCommand(g_client, connection, FrameWord(header, kFrameCodeOffset), data);
}

}  // namespace

// The exchanges and the dispatcher turn every failure, the component's and
// the transport's faults included, into their results, so a failed header
// or command ends only that command.
void ServeConnection(std::uint32_t connection)
{
    std::uint8_t header[kFrameSize] = {};
    while (!Stopping()) {
        const CommandReceipt receipt = ReceiveCommand(connection, header, kInboundWaitMs, kInboundTimeoutMs);
        if (receipt == CommandReceipt::kConnectionLost) break;
        if (receipt != CommandReceipt::kCommand) continue;
        HandleCommand(connection, header);
    }
    ipc::CloseConnection(connection);
    g_client.setAttached(0);
    Notify(VEMO_CALLBACK_CONNECTION_END);
}

void InboundServerThread()
{
    Notify(VEMO_CALLBACK_WORKER_START);
    try {
        // Without a transport there is nothing to wait on.
        while (!Stopping() && ipc::CanTransfer()) {
            const std::uint32_t connection = ipc::WaitForConnection(g_client.serverHandle(), kInboundWaitMs);
            if (!IsValidConnection(connection)) continue;
            ServeConnection(connection);
        }
    } catch (...) {
        // Nothing of the library's own throws here; should it ever, the
        // thread still ends as it would after a stop.
    }
    Notify(VEMO_CALLBACK_WORKER_END);
}

}  // namespace vemo
