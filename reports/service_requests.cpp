#include "reports/service_requests.h"

#include "reports/report_request.h"
#include "runtime/client_state.h"
#include "transport/foreign_edge.h"
#include "transport/protocol.h"

namespace vemo {

ExchangeResult SendRestartRequest(ClientState& client, std::uint32_t value)
{
    char taskName[kTaskNameSize];
    client.profile.copyTaskName(taskName);
    RecordFields fields;
    fields.text(tag::restart::kTaskName, taskName).u32(tag::restart::kValue, value);
    return SendReport(client.channel, kRestartMessage, fields);
}

ExchangeResult SendSettingsUpdate(ServiceChannel& channel, const void* block, std::uint32_t size)
{
    RecordFields fields;
    // The component's block goes straight into the record, copied once.
    fields.copiedBytes(tag::settings::kBlock, block, size, ReadComponentMemory);
    return SendReport(channel, kSettingsMessage, fields);
}

ExchangeResult SendQuarantineRequest(ServiceChannel& channel, const char* path, const char* secondText)
{
    if (path == nullptr || path[0] == '\0') return ExchangeResult::kFailed;
    const bool withSecond = secondText != nullptr && secondText[0] != '\0';
    RecordFields fields;
    fields.text(tag::quarantine::kPath, path);
    if (withSecond) fields.text(tag::quarantine::kSecondText, secondText);
    return SendReport(channel, kQuarantineMessage, fields);
}

}  // namespace vemo
