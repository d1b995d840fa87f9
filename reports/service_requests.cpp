#include "reports/service_requests.h"

#include "reports/report_request.h"
#include "runtime/client_state.h"
#include "runtime/component_input.h"
#include "transport/protocol.h"

#include <limits>

namespace vemo {

std::uint32_t SendRestartRequest(std::uint32_t value)
{
    char taskName[kTaskNameSize];
    g_client.profile.copyTaskName(taskName);
    RecordBuilder* b = CreateRecord(kRestartMessage, 0, StringFieldSize(taskName) + kU32FieldSize);
    AddStringField(b, tag::restart::kTaskName, taskName);
    AddU32Field(b, tag::restart::kValue, value);
    return FinishAndSendRequest(kRestartMessage, b);
}

std::uint32_t SendSettingsUpdate(const void* block, std::uint32_t size)
{
    if (block != nullptr && size > std::numeric_limits<std::uint32_t>::max() - kFieldHeaderSize) return 0;
    ComponentBlock copy;
    if (!copy.read(block, size)) return 0;
    RecordBuilder* b = CreateRecord(kSettingsMessage, 0, size + kFieldHeaderSize);
    AddField(b, tag::settings::kBlock, copy.get(), size);
    return FinishAndSendRequest(kSettingsMessage, b);
}

std::uint32_t SendQuarantineRequest(const char* path, const char* secondText)
{
    if (path == nullptr || path[0] == '\0') return 0;
    const bool withSecond = secondText != nullptr && secondText[0] != '\0';
    RecordBuilder* b =
        CreateRecord(kQuarantineMessage, 0, StringFieldSize(path) + (withSecond ? StringFieldSize(secondText) : 0));
    AddStringField(b, tag::quarantine::kPath, path);
    if (withSecond) AddStringField(b, tag::quarantine::kSecondText, secondText);
    return FinishAndSendRequest(kQuarantineMessage, b);
}

}  // namespace vemo
