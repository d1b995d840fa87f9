#include "runtime/inbound_server.h"

#include "runtime/client_state.h"
#include "runtime/dispatcher.h"
#include "runtime/guarded.h"
#include "transport/block_transfer.h"
#include "transport/frame.h"
#include "transport/ipc_binding.h"
#include "vemo_client.h"

namespace vemo {

namespace {

void Notify(std::uint32_t kind)
{
    if (VemoClientCallback callback = g_client.callback(kind)) callback(0, nullptr);
}

bool Stopping() { return g_client.stopRequested(); }

void ReleaseBlock(void* data) { static_cast<OwnedRecord*>(data)->block.reset(); }

void HandleCommand(std::uint32_t connection, const std::uint8_t (&header)[kFrameSize])
{
    OwnedRecord data;
    // A fault in a callback must not leak the block it was given.
    const platform::FaultCleanup releaseOnFault(&ReleaseBlock, &data);
    if (FrameWord(header, kFrameFlagOffset) != 0 &&
        ReceiveRecord(connection, data, kInboundTimeoutMs) != ExchangeResult::kOk) {
        return;
    }
    // Callbacks get the block without its size: what they read is bounded
    // by the record's total size alone.
    if (!BoundTotalSize(data)) return;
    DispatchCommand(connection, FrameWord(header, kFrameCodeOffset), data);
}

}  // namespace

// Exceptions and processor faults are caught at the same places: a failed
// header or command ends only that command, a failed close ends the
// connection, a failed callback of kind 9 or 10 is passed over.
void ServeConnection(std::uint32_t connection)
{
    std::uint8_t header[kFrameSize] = {};
    while (!Stopping()) {
        CommandReceipt receipt = CommandReceipt::kNothing;
        if (!GuardedRun([&] { receipt = ReceiveCommand(connection, header, kInboundWaitMs, kInboundTimeoutMs); })) {
            continue;
        }
        if (receipt == CommandReceipt::kConnectionLost) break;
        if (receipt != CommandReceipt::kCommand) continue;
        GuardedRun([&] { HandleCommand(connection, header); });
    }
    GuardedRun([&] {
        ipc::CloseConnection(connection);
        g_client.setAttached(0);
        Notify(VEMO_CALLBACK_CONNECTION_END);
    });
}

void InboundServerThread()
{
    GuardedRun([] { Notify(VEMO_CALLBACK_WORKER_START); });
    GuardedRun([] {
        // Without a transport there is nothing to wait on.
        while (!Stopping() && ipc::CanTransfer()) {
            const std::uint32_t connection = ipc::WaitForConnection(g_client.serverHandle(), kInboundWaitMs);
            if (!IsValidConnection(connection)) continue;
            ServeConnection(connection);
        }
    });
    GuardedRun([] { Notify(VEMO_CALLBACK_WORKER_END); });
}

}  // namespace vemo
