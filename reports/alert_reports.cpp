#include "reports/alert_reports.h"

#include "reports/report_request.h"
#include "runtime/client_state.h"
#include "transport/protocol.h"

namespace vemo {

std::uint32_t SendAlertReport(std::uint32_t number, const char* text)
{
    const std::optional<AlertEntry> alert = g_client.profile.findAlert(number);
    if (!alert || alert->enabled == 0) return 0;
    char taskName[kTaskNameSize];
    g_client.profile.copyTaskName(taskName);

    const std::uint32_t hint = 24 + StringFieldSize(alert->name) + StringFieldSize(text) + StringFieldSize(taskName);
    RecordBuilder* b = CreateRecord(kAlertMessage, 0, hint);
    AddU32Field(b, tag::alert::kId, alert->id);
    AddStringField(b, tag::alert::kName, alert->name);
    AddU32Field(b, tag::alert::kComponentId, g_client.componentId());
    AddStringField(b, tag::alert::kText, text);
    AddStringField(b, tag::alert::kTaskName, taskName);
    return FinishAndSendRequest(kAlertMessage, b);
}

}  // namespace vemo
