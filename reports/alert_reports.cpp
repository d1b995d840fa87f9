/*
 * Looks an alert up in the profile's table and reports it under that entry's id and name, with the
 * caller's text, the component id and the task name.
 */
#include "reports/alert_reports.h"

#include "reports/report_request.h"
#include "runtime/client_state.h"
#include "transport/protocol.h"

namespace vemo {

ExchangeResult SendAlertReport(std::uint32_t number, const char* text)
{
    const std::optional<AlertEntry> alert = g_client.profile.findAlert(number);
    // Checked first, so a refused alert costs neither a task name copy nor a record.
    if (!alert || alert->enabled == 0) return ExchangeResult::kFailed;
    char taskName[kTaskNameSize];
    g_client.profile.copyTaskName(taskName);

    RecordFields fields;
    fields.u32(tag::alert::kId, alert->id)
        .text(tag::alert::kName, alert->name)
        .u32(tag::alert::kComponentId, g_client.componentId())
        .text(tag::alert::kText, text)
        .text(tag::alert::kTaskName, taskName);
    return SendReport(kAlertMessage, fields);
}

}  // namespace vemo
