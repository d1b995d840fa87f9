#include "runtime/attach.h"

#include "runtime/client_state.h"
#include "runtime/held_reports.h"
#include "transport/foreign_edge.h"

namespace vemo {

static std::uint32_t Attached(std::uint32_t result)
{
    g_client.setAttached(result);
    return result;
}

static std::uint32_t KeepOrOpenConnection(const ServiceChannel::Hold& hold)
{
    try {
        // A transport that faulted during the attach is not trusted with
        // the connection, nor tried again by a reconnect.
        const FaultWatch watch;
        ServiceChannel& channel = g_client.channel;
        if (!hold) return Attached(0);
        if (channel.probe(hold)) {
            // Still held, so the report goes out before any other request.
            ReportHeldStatus(g_client, hold, kReattachStatus);
            return Attached(watch.faulted() ? 0 : 1);
        }
        if (watch.faulted()) return Attached(0);
        return Attached(channel.reconnect(hold) && !watch.faulted() ? 1 : 0);
    } catch (...) {
        return Attached(0);
    }
}

std::uint32_t AttachToService(RecordView attachRecord, void (*thenReport)(const ServiceChannel::Hold&))
{
    // Before the channel is held: reports read the profile without it.
    bool taken = true;
    try {
        g_client.profile.replaceFrom(attachRecord);
    } catch (...) {
        taken = false;
    }
    const ServiceChannel::Hold hold(g_client.channel);
    const std::uint32_t result = taken ? KeepOrOpenConnection(hold) : 0;
    if (thenReport != nullptr) thenReport(hold);
    return result;
}

}  // namespace vemo
