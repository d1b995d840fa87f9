#include "reports/status_reports.h"

#include "reports/report_request.h"
#include "runtime/client_state.h"
#include "transport/protocol.h"

namespace vemo {

std::uint32_t SendStatusReport(std::uint32_t status, std::uint32_t percentage)
{
    // The status counts as current whatever happens to the report.
    g_client.setCurrentStatus(status);
    char taskName[kTaskNameSize];
    g_client.profile.copyTaskName(taskName);
    const bool withPercentage = percentage <= 100;
    const std::uint32_t hint = StringFieldSize(taskName) + kU32FieldSize + (withPercentage ? kU32FieldSize : 0);
    RecordBuilder* b = CreateRecord(kStatusMessage, 0, hint);
    AddStringField(b, tag::status::kTaskName, taskName);
    AddU32Field(b, tag::status::kStatus, status);
    if (withPercentage) AddU32Field(b, tag::status::kPercentage, percentage);
    return FinishAndSendRequest(kStatusMessage, b);
}

std::uint32_t SendStatisticsReport(const char* text)
{
    char taskName[kTaskNameSize];
    g_client.profile.copyTaskName(taskName);
    RecordBuilder* b = CreateRecord(kStatisticsMessage, 0, StringFieldSize(taskName) + StringFieldSize(text));
    AddStringField(b, tag::statistics::kTaskName, taskName);
    AddStringField(b, tag::statistics::kText, text);
    return FinishAndSendRequest(kStatisticsMessage, b);
}

}  // namespace vemo
