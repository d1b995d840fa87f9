#include "runtime/dispatcher.h"

#include "runtime/attach.h"
#include "runtime/client_state.h"
#include "runtime/component_calls.h"
#include "runtime/held_reports.h"
#include "runtime/inbound_server.h"
#include "transport/block_transfer.h"
#include "transport/protocol.h"
#include "transport/record_fields.h"

namespace vemo {

void SendStatusReply(std::uint32_t connection)
{
    RecordFields fields;
    fields.u32(tag::statusReply::kStatus, g_client.currentStatus());
    const BlockPtr reply = BuildRecord(kStatusQueryCommand, fields);
    if (reply) SendRecord(connection, reply.get(), kInboundTimeoutMs);
}

std::uint32_t DispatchCommand(std::uint32_t connection, std::uint32_t code, const OwnedRecord& data)
{
    try {
        if (code < kAttachCommand || code > kLastCommand) return 0;
        const std::uint32_t kind = code - kCommandBase;
        const void* block = data.block.get();
        VemoClientCallback callback = g_client.callback(kind);
        switch (code) {
        case kAttachCommand:
            if (callback == nullptr) return 1;
            AttachToService(data.view(),
                            [](const ServiceChannel::Hold& hold) { ReportHeldStatistics(g_client, hold, ""); });
            return CallCallback(callback, kind, connection, block) ? 1 : 0;
        case kStopCommand:
            // After a failed callback nothing of the stop is done.
            if (callback != nullptr && !CallCallback(callback, kind, connection, block)) return 0;
            g_client.setAttached(0);
            g_client.requestStop();
            g_client.profile.clearAlerts();
            return 1;
        case kStatusQueryCommand: SendStatusReply(connection); return 1;
        default:
            if (callback != nullptr && !CallCallback(callback, kind, connection, block)) return 0;
            return 1;
        }
    } catch (...) {
        return 0;
    }
}

}  // namespace vemo
