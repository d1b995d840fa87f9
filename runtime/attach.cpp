#include "runtime/attach.h"

#include "runtime/client_reports.h"
#include "runtime/client_state.h"
#include "transport/foreign_edge.h"

namespace vemo {

static bool Attached(ClientState& client, bool result)
{
    client.setAttached(result ? 1 : 0);
    return result;
}

static bool KeepOrOpenConnection(ClientState& client, const ServiceChannel::Hold& hold)
{
    try {
        // A transport that faulted during the attach is not trusted with
        // the connection, nor tried again by a reconnect.
        const FaultWatch watch;
        ServiceChannel& channel = client.channel;
        if (!hold) return Attached(client, false);
        if (channel.probe(hold)) {
            // Still held, so the report goes out before any other request.
            ReportHeldStatus(client, hold, kReattachStatus);
            return Attached(client, !watch.faulted());
        }
        if (watch.faulted()) return Attached(client, false);
        return Attached(client, channel.reconnect(hold) && !watch.faulted());
    } catch (...) {
        return Attached(client, false);
    }
}

bool AttachToService(ClientState& client, RecordView attachRecord,
                     void (*thenReport)(ClientState& client, const ServiceChannel::Hold& hold))
{
    // Before the channel is held: reports read the profile without it.
    bool taken = true;
    try {
        client.profile.replaceFrom(attachRecord);
    } catch (...) {
        taken = false;
    }
    const ServiceChannel::Hold hold(client.channel);
    const bool result = taken && KeepOrOpenConnection(client, hold);
    if (thenReport != nullptr) thenReport(client, hold);
    return result;
}

}  // namespace vemo
