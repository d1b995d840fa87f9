#include "reports/status_reports.h"

#include "reports/report_request.h"
#include "runtime/client_state.h"
#include "transport/protocol.h"

namespace vemo {

ExchangeResult SendStatusReport(std::uint32_t status, std::uint32_t percentage)
{
    // The status counts as current whatever happens to the report.
    g_client.setCurrentStatus(status);
    char taskName[kTaskNameSize];
    g_client.profile.copyTaskName(taskName);
    const BlockPtr record = BuildStatusRecord(taskName, status, percentage);
    return record ? SendRequest(kStatusMessage, record.get()) : ExchangeResult::kFailed;
}

ExchangeResult SendStatisticsReport(const char* text)
{
    char taskName[kTaskNameSize];
    g_client.profile.copyTaskName(taskName);
    const BlockPtr record = BuildStatisticsRecord(taskName, text);
    return record ? SendRequest(kStatisticsMessage, record.get()) : ExchangeResult::kFailed;
}

}  // namespace vemo
