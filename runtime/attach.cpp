#include "runtime/attach.h"

#include "reports/status_reports.h"
#include "runtime/client_state.h"

namespace vemo {

static std::uint32_t Attached(std::uint32_t result)
{
    g_client.setAttached(result);
    return result;
}

std::uint32_t AttachToService(RecordView attachRecord)
{
    try {
        g_client.profile.replaceFrom(attachRecord);
    } catch (...) {
        return 0;
    }
    try {
        ServiceChannel& channel = g_client.channel;
        const ServiceChannel::Hold hold(channel);
        if (!hold) return Attached(0);
        if (channel.probe(hold)) {
            // Still held, so the report goes out before any other request.
            SendStatusReport(kReattachStatus, kNoPercentage);
            return Attached(1);
        }
        return Attached(channel.reconnect(hold) ? 1 : 0);
    } catch (...) {
        return Attached(0);
    }
}

}  // namespace vemo
