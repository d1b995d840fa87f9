#include "runtime/client_reports.h"

#include "runtime/client_state.h"
#include "transport/protocol.h"
#include "transport/report_records.h"

namespace vemo {

BlockPtr StatusReportRecord(ClientState& client, std::uint32_t status, std::uint32_t percentage)
{
    client.setCurrentStatus(status);
    char taskName[kTaskNameSize];
    client.profile.copyTaskName(taskName);
    return BuildStatusRecord(taskName, status, percentage);
}

BlockPtr StatisticsReportRecord(const ClientState& client, const char* text)
{
    char taskName[kTaskNameSize];
    client.profile.copyTaskName(taskName);
    return BuildStatisticsRecord(taskName, text);
}

void ReportHeldStatus(ClientState& client, const ServiceChannel::Hold& hold, std::uint32_t status)
{
    const BlockPtr record = StatusReportRecord(client, status, kNoPercentage);
    if (record) client.channel.sendRequest(hold, kStatusMessage, record.get());
}

void ReportHeldStatistics(ClientState& client, const ServiceChannel::Hold& hold, const char* text)
{
    const BlockPtr record = StatisticsReportRecord(client, text);
    if (record) client.channel.sendRequest(hold, kStatisticsMessage, record.get());
}

}  // namespace vemo
