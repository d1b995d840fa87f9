#include "reports/status_reports.h"

#include "reports/report_request.h"
#include "runtime/client_state.h"
#include "transport/protocol.h"

namespace vemo {

ExchangeResult SendStatusReport(ClientState& client, std::uint32_t status, std::uint32_t percentage)
{
    // The status counts as current whatever happens to the report.
    client.setCurrentStatus(status);
    char taskName[kTaskNameSize];
    client.profile.copyTaskName(taskName);
    const BlockPtr record = BuildStatusRecord(taskName, status, percentage);
    return record ? SendRequest(client.channel, kStatusMessage, record.get()) : ExchangeResult::kFailed;
}

ExchangeResult SendStatisticsReport(ClientState& client, const char* text)
{
    char taskName[kTaskNameSize];
    client.profile.copyTaskName(taskName);
    const BlockPtr record = BuildStatisticsRecord(taskName, text);
    return record ? SendRequest(client.channel, kStatisticsMessage, record.get()) : ExchangeResult::kFailed;
}

}  // namespace vemo
