#include "runtime/attach.h"

#include "reports/status_reports.h"
#include "runtime/client_state.h"
#include "runtime/guarded.h"

namespace vemo {

static std::uint32_t Attached(std::uint32_t result)
{
    g_client.setAttached(result);
    return result;
}

static std::uint32_t KeepOrOpenConnection()
{
    // Neither result of the connecting part: it was ended by an exception or
    // a fault, with its hold of the channel left again.
    constexpr std::uint32_t kInterrupted = 0xFFFFFFFF;
    const std::uint32_t result = Guarded<std::uint32_t>(kInterrupted, [&]() -> std::uint32_t {
        ServiceChannel& channel = g_client.channel;
        const ServiceChannel::Hold hold(channel);
        if (!hold) return Attached(0);
        if (channel.probe(hold)) {
            // Still held, so the report goes out before any other request.
            SendStatusReport(kReattachStatus, kNoPercentage);
            return Attached(1);
        }
        return Attached(channel.reconnect(hold) ? 1 : 0);
    });
    return result != kInterrupted ? result : Attached(0);
}

std::uint32_t AttachToService(RecordView attachRecord, void (*thenReport)())
{
    // Before the channel is held: reports read the profile without it.
    const bool taken = GuardedRun([&] { g_client.profile.replaceFrom(attachRecord); });
    const ServiceChannel::Hold hold(g_client.channel);
    const std::uint32_t result = taken ? KeepOrOpenConnection() : 0;
    if (thenReport != nullptr) thenReport();
    return result;
}

}  // namespace vemo
