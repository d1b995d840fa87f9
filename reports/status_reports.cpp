#include "reports/status_reports.h"

#include "reports/message_codes.h"
#include "reports/request_channel.h"
#include "runtime/client_state.h"

namespace vemo {

std::uint32_t SendStatusReport(std::uint32_t status, std::uint32_t percentage)
{
    // The status counts as current whatever happens to the report.
    g_client.currentStatus.store(status);
    char taskName[kTaskNameSize];
    SnapshotTaskName(taskName);
    const bool withPercentage = percentage <= 100;
    const std::uint32_t hint = StringFieldSize(taskName) + kU32FieldSize + (withPercentage ? kU32FieldSize : 0);
    RecordBuilder* b = CreateRecord(kStatusMessage, 0, hint);
    AddStringField(b, 1001, taskName);
    AddU32Field(b, 1002, status);
    if (withPercentage) AddU32Field(b, 1003, percentage);
    return FinishAndSendRequest(kStatusMessage, b);
}

std::uint32_t SendStatisticsReport(const char* text)
{
    char taskName[kTaskNameSize];
    SnapshotTaskName(taskName);
    RecordBuilder* b = CreateRecord(kStatisticsMessage, 0, StringFieldSize(taskName) + StringFieldSize(text));
    AddStringField(b, 1001, taskName);
    AddStringField(b, 1002, text);
    return FinishAndSendRequest(kStatisticsMessage, b);
}

}  // namespace vemo
