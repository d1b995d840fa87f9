// Report exports and the raw transfers on a connection. The component's
// texts are copied here, before any record is built from them; its blocks
// where their size has been judged.
#include "reports/alert_reports.h"
#include "reports/custom_command.h"
#include "reports/event_reports.h"
#include "reports/service_requests.h"
#include "reports/status_reports.h"
#include "runtime/client_state.h"
#include "runtime/component_calls.h"
#include "runtime/component_input.h"
#include "runtime/export_guard.h"
#include "runtime/failure_note.h"
#include "transport/foreign_edge.h"
#include "transport/ipc_binding.h"
#include "vemo_client.h"

#include <optional>

using namespace vemo;

namespace {

// A report's C value: 1 when the service took it, 0 however it failed.
uint32_t Sent(ExchangeResult result)
{
    if (result == ExchangeResult::kOk) return 1;
    NoteExchangeFailure(result, g_client.channel);
    return 0;
}

// Gives the reply's data to the component in a block of its own allocator.
// The block is filled before its address is stored, so that a block the
// component could not be given goes back to its freeProc instead of being
// lost. False when any step faulted.
bool HandOver(const OwnedRecord& reply, VemoAllocProc allocProc, void** block, uint32_t* blockSize)
{
    const Field field = CustomReplyData(reply);
    if (!field) return true;
    const uint32_t length = field.length();
    if (!WriteComponentValue(blockSize, length)) return false;
    const std::optional<void*> copy = CallAllocProc(allocProc, length);
    if (!copy) return false;
    if (*copy == nullptr) return WriteComponentValue<void*>(block, nullptr);
    if (WriteComponentMemory(*copy, field.data(), length) && WriteComponentValue(block, *copy)) return true;
    if (VemoFreeProc freeProc = g_client.freeProc()) CallFreeProc(freeProc, *copy);
    return false;
}

// A custom command and the hand-over of its reply; its out-parameters are
// checked before anything is sent.
ExchangeResult CustomCommand(const char* name, const void* data, uint32_t size, void** reply, uint32_t* replySize)
{
    VemoAllocProc allocProc = g_client.allocProc();
    if (reply == nullptr || replySize == nullptr || allocProc == nullptr) return ExchangeResult::kFailed;
    OwnedRecord answer;
    const ExchangeResult r = SendCustomCommand(g_client.channel, StopRequested, name, data, size, answer);
    if (r != ExchangeResult::kOk) return r;
    // The reply came; a fault while it was handed over fails the export.
    const bool handed = HandOver(answer, allocProc, reply, replySize);
    // Its block carries the next reply.
    g_client.channel.recycle(answer);
    return handed ? ExchangeResult::kOk : ExchangeResult::kFailed;
}

}  // namespace

extern "C" {

VEMO_API uint32_t VEMO_CALL VemoClientSendStatus(uint32_t status)
{
    return AtExport<uint32_t>("VemoClientSendStatus", 0,
                              [&] { return Sent(SendStatusReport(g_client, status, kNoPercentage)); });
}

VEMO_API uint32_t VEMO_CALL VemoClientSendStatusEx(uint32_t status, uint32_t percentage)
{
    return AtExport<uint32_t>("VemoClientSendStatusEx", 0,
                              [&] { return Sent(SendStatusReport(g_client, status, percentage)); });
}

VEMO_API uint32_t VEMO_CALL VemoClientSendStatistics(const char* text)
{
    return AtExport<uint32_t>("VemoClientSendStatistics", 0, [&]() -> uint32_t {
        ComponentText copy;
        return copy.read(text) ? Sent(SendStatisticsReport(g_client, copy.get())) : 0;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientSendAlert(uint32_t alertNumber, const char* text)
{
    return AtExport<uint32_t>("VemoClientSendAlert", 0, [&]() -> uint32_t {
        ComponentText copy;
        return copy.read(text) ? Sent(SendAlertReport(g_client, alertNumber, copy.get())) : 0;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientSendEvent(const char* text, uint32_t value)
{
    return AtExport<uint32_t>("VemoClientSendEvent", 0, [&]() -> uint32_t {
        ComponentText copy;
        return copy.read(text) ? Sent(SendEventReport(g_client, copy.get(), value)) : 0;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientSendCustomCommand(const char* name, const void* data, uint32_t size, void** reply,
                                                        uint32_t* replySize)
{
    return AtExport<uint32_t>("VemoClientSendCustomCommand", 0, [&]() -> uint32_t {
        ComponentText nameCopy;
        return nameCopy.read(name) ? Sent(CustomCommand(nameCopy.get(), data, size, reply, replySize)) : 0;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientNeedRestart(uint32_t value)
{
    return AtExport<uint32_t>("VemoClientNeedRestart", 0, [&] { return Sent(SendRestartRequest(g_client, value)); });
}

VEMO_API uint32_t VEMO_CALL VemoClientUpdateSettings(const void* block, uint32_t size)
{
    return AtExport<uint32_t>("VemoClientUpdateSettings", 0,
                              [&] { return Sent(SendSettingsUpdate(g_client.channel, block, size)); });
}

VEMO_API uint32_t VEMO_CALL VemoClientPlaceFileToQuarantine(const char* path, const char* secondText)
{
    return AtExport<uint32_t>("VemoClientPlaceFileToQuarantine", 0, [&]() -> uint32_t {
        ComponentText pathCopy;
        ComponentText secondCopy;
        if (!pathCopy.read(path) || !secondCopy.read(secondText)) return 0;
        return Sent(SendQuarantineRequest(g_client.channel, pathCopy.get(), secondCopy.get()));
    });
}

// Touches neither the channel nor the client state, so the answer is 1 even before init.
VEMO_API uint32_t VEMO_CALL VemoClientSendCommand(void) { return 1; }

VEMO_API uint32_t VEMO_CALL VemoClientWriteReportStr(void) { return 1; }

// Without a loaded transport there is nothing to call: 0, a failure. The
// buffer goes to the transport as it is; a fault there is the transport's
// edge.
VEMO_API int32_t VEMO_CALL VemoClientRecvDataFromVemo(uint32_t connection, void* buffer, uint32_t count,
                                                      uint32_t timeoutMs)
{
    return AtExport<int32_t>("VemoClientRecvDataFromVemo", 0,
                             [&] { return ipc::Recv(connection, buffer, count, timeoutMs); });
}

VEMO_API int32_t VEMO_CALL VemoClientSendDataToVemo(uint32_t connection, const void* buffer, uint32_t count,
                                                    uint32_t timeoutMs)
{
    return AtExport<int32_t>("VemoClientSendDataToVemo", 0,
                             [&] { return ipc::Send(connection, buffer, count, timeoutMs); });
}

}  // extern "C"
