#include "reports/alert_reports.h"

#include "reports/report_request.h"
#include "runtime/client_state.h"
#include "runtime/failure_note.h"
#include "transport/protocol.h"

namespace vemo {

ExchangeResult SendAlertReport(ClientState& client, std::uint32_t number, const char* text)
{
    const std::optional<AlertEntry> alert = client.profile.findAlert(number);
    if (!alert || alert->enabled == 0) {
        if (!alert)
            NoteFailure("alert %u is not in the service's alert list", static_cast<unsigned>(number));
        else
            NoteFailure("alert %u is disabled by the service", static_cast<unsigned>(number));
        return ExchangeResult::kFailed;
    }
    char taskName[kTaskNameSize];
    client.profile.copyTaskName(taskName);

    RecordFields fields;
    fields.u32(tag::alert::kId, alert->id)
        .text(tag::alert::kName, alert->name)
        .u32(tag::alert::kComponentId, client.componentId())
        .text(tag::alert::kText, text)
        .text(tag::alert::kTaskName, taskName);
    return SendReport(client.channel, kAlertMessage, fields);
}

}  // namespace vemo
