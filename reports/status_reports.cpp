/*
 * Both reports copy the task name out of the profile and go through SendReport. The status report
 * also updates the shared client state, where the value outlives the report.
 */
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
    // The value is unsigned, so one comparison covers the range: 0 and 100 are sent, 101 is left
    // out.
    const bool withPercentage = percentage <= 100;
    RecordFields fields;
    fields.text(tag::status::kTaskName, taskName).u32(tag::status::kStatus, status);
    if (withPercentage) fields.u32(tag::status::kPercentage, percentage);
    return SendReport(kStatusMessage, fields);
}

// Leaves the current status as it was.
ExchangeResult SendStatisticsReport(const char* text)
{
    char taskName[kTaskNameSize];
    g_client.profile.copyTaskName(taskName);
    RecordFields fields;
    fields.text(tag::statistics::kTaskName, taskName).text(tag::statistics::kText, text);
    return SendReport(kStatisticsMessage, fields);
}

}  // namespace vemo
