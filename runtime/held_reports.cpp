#include "runtime/held_reports.h"

#include "runtime/client_state.h"
#include "transport/protocol.h"
#include "transport/report_records.h"

namespace vemo {

void ReportHeldStatus(ClientState& client, const ServiceChannel::Hold& hold, std::uint32_t status)
{
    // The status counts as current whatever happens to the report.
    client.setCurrentStatus(status);
    char taskName[kTaskNameSize];
    client.profile.copyTaskName(taskName);
    const BlockPtr record = BuildStatusRecord(taskName, status, kNoPercentage);
    if (record) client.channel.sendRequest(hold, kStatusMessage, record.get());
}

void ReportHeldStatistics(ClientState& client, const ServiceChannel::Hold& hold, const char* text)
{
    char taskName[kTaskNameSize];
    client.profile.copyTaskName(taskName);
    const BlockPtr record = BuildStatisticsRecord(taskName, text);
    if (record) client.channel.sendRequest(hold, kStatisticsMessage, record.get());
}

}  // namespace vemo
