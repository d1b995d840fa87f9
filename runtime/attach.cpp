#include "runtime/attach.h"

#include "runtime/client_state.h"
#include "runtime/held_reports.h"
#include "transport/foreign_edge.h"

namespace vemo {

static bool Attached(bool result)
{
    g_client.setAttached(result ? 1 : 0);
    return result;
}

static bool KeepOrOpenConnection(const ServiceChannel::Hold& hold)
{
    try {
        // A transport that faulted during the attach is not trusted with
        // the connection, nor tried again by a reconnect.
        const FaultWatch watch;
        ServiceChannel& channel = g_client.channel;
        if (!hold) return Attached(false);
        if (channel.probe(hold)) {
            // Still held, so the report goes out before any other request.
            ReportHeldStatus(g_client, hold, kReattachStatus);
            return Attached(!watch.faulted());
        }
        if (watch.faulted()) return Attached(false);
        return Attached(channel.reconnect(hold) && !watch.faulted());
    } catch (...) {
        return Attached(false);
    }
}

bool AttachToService(RecordView attachRecord, void (*thenReport)(const ServiceChannel::Hold&))
{
    // Before the channel is held: reports read the profile without it.
    bool taken = true;
    try {
        g_client.profile.replaceFrom(attachRecord);
    } catch (...) {
        taken = false;
    }
    const ServiceChannel::Hold hold(g_client.channel);
    const bool result = taken && KeepOrOpenConnection(hold);
    if (thenReport != nullptr) thenReport(hold);
    return result;
}

}  // namespace vemo
