#include "runtime/dispatcher.h"

#include "runtime/attach.h"
#include "runtime/client_state.h"
#include "runtime/component_calls.h"
#include "runtime/client_reports.h"
#include "runtime/inbound_server.h"
#include "transport/block_transfer.h"
#include "transport/protocol.h"
#include "transport/record_fields.h"

namespace vemo {

void SendStatusReply(const ClientState& client, std::uint32_t connection)
{
    RecordFields fields;
    fields.u32(tag::statusReply::kStatus, client.currentStatus());
    const BlockPtr reply = BuildRecord(kStatusQueryCommand, fields);
    if (reply) SendRecord(connection, reply.get(), kInboundTimeoutMs);
}

bool DispatchCommand(ClientState& client, std::uint32_t connection, std::uint32_t code, const OwnedRecord& data)
{
    try {
        if (code < kAttachCommand || code > kLastCommand) return false;
        const std::uint32_t kind = code - kCommandBase;
        const void* block = data.block.get();
        VemoClientCallback callback = client.callback(kind);
        switch (code) {
        case kAttachCommand:
            if (callback == nullptr) return true;
            AttachToService(client, data.view(), [](ClientState& attached, const ServiceChannel::Hold& hold) {
                ReportHeldStatistics(attached, hold, "");
            });
            return CallCallback(callback, kind, connection, block);
        case kStopCommand:
            // After a failed callback nothing of the stop is done.
            if (callback != nullptr && !CallCallback(callback, kind, connection, block)) return false;
            client.setAttached(0);
            client.requestStop();
            client.profile.clearAlerts();
            return true;
        case kStatusQueryCommand: SendStatusReply(client, connection); return true;
        default:
            if (callback != nullptr && !CallCallback(callback, kind, connection, block)) return false;
            return true;
        }
    } catch (...) {
        return false;
    }
}

}  // namespace vemo
