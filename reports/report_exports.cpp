// Report exports and the raw transfers on a connection.
#include "reports/alert_reports.h"
#include "reports/custom_command.h"
#include "reports/event_reports.h"
#include "reports/service_requests.h"
#include "reports/status_reports.h"
#include "runtime/guarded.h"
#include "transport/ipc_binding.h"
#include "vemo_client.h"

using namespace vemo;

namespace {

// A report's C value: 1 when the service took it, 0 however it failed.
uint32_t Sent(ExchangeResult result) { return result == ExchangeResult::kOk ? 1 : 0; }

}  // namespace

extern "C" {

// Passes kNoPercentage where the Ex form passes the caller's figure. Both store the status as
// current even when the report fails and the result is 0.
VEMO_API uint32_t VEMO_CALL VemoClientSendStatus(uint32_t status)
{
    // The first argument is what the caller gets when an exception or a fault cuts the call short,
    // so a C caller sees the same 0 as for a failed report.
    return Guarded<uint32_t>(0, [&] { return Sent(SendStatusReport(status, kNoPercentage)); });
}

// A percentage out of range is no failure: 100 is sent, 101 leaves the field out and the status
// still goes.
VEMO_API uint32_t VEMO_CALL VemoClientSendStatusEx(uint32_t status, uint32_t percentage)
{
    return Guarded<uint32_t>(0, [&] { return Sent(SendStatusReport(status, percentage)); });
}

VEMO_API uint32_t VEMO_CALL VemoClientSendStatistics(const char* text)
{
    return Guarded<uint32_t>(0, [&] { return Sent(SendStatisticsReport(text)); });
}

// 0 covers an unknown or disabled alert as well as a failed send; the caller cannot tell them
// apart.
VEMO_API uint32_t VEMO_CALL VemoClientSendAlert(uint32_t alertNumber, const char* text)
{
    return Guarded<uint32_t>(0, [&] { return Sent(SendAlertReport(alertNumber, text)); });
}

// The time stamp is taken inside this call, not supplied by the caller.
VEMO_API uint32_t VEMO_CALL VemoClientSendEvent(const char* text, uint32_t value)
{
    return Guarded<uint32_t>(0, [&] { return Sent(SendEventReport(text, value)); });
}

// Needs an allocator set and both output pointers, or the result is 0 with nothing sent. When the
// answer carries no data the result is 1 and neither output is written, so the caller should
// initialise them.
VEMO_API uint32_t VEMO_CALL VemoClientSendCustomCommand(const char* name, const void* data, uint32_t size, void** reply,
                                                        uint32_t* replySize)
{
    return Guarded<uint32_t>(0, [&] { return Sent(SendCustomCommand(name, data, size, reply, replySize)); });
}

// 1 means that the service took the request, not that a restart has happened.
VEMO_API uint32_t VEMO_CALL VemoClientNeedRestart(uint32_t value)
{
    return Guarded<uint32_t>(0, [&] { return Sent(SendRestartRequest(value)); });
}

// The block travels as plain bytes; its contents are not checked here.
VEMO_API uint32_t VEMO_CALL VemoClientUpdateSettings(const void* block, uint32_t size)
{
    return Guarded<uint32_t>(0, [&] { return Sent(SendSettingsUpdate(block, size)); });
}

// A null or empty path gives 0, while a null or empty second text only leaves its field out.
VEMO_API uint32_t VEMO_CALL VemoClientPlaceFileToQuarantine(const char* path, const char* secondText)
{
    return Guarded<uint32_t>(0, [&] { return Sent(SendQuarantineRequest(path, secondText)); });
}

// Touches neither the channel nor the client state, so the answer is 1 even before init.
VEMO_API uint32_t VEMO_CALL VemoClientSendCommand(void) { return 1; }

VEMO_API uint32_t VEMO_CALL VemoClientWriteReportStr(void) { return 1; }

// Without a loaded transport there is nothing to call: 0, a failure.
VEMO_API int32_t VEMO_CALL VemoClientRecvDataFromVemo(uint32_t connection, void* buffer, uint32_t count,
                                                      uint32_t timeoutMs)
{
    return Guarded<int32_t>(0, [&] { return ipc::Recv(connection, buffer, count, timeoutMs); });
}

// Bypasses records and the service channel: the caller's connection and bytes go straight to the
// transport binding, whose own result comes back instead of Sent's 1 or 0.
VEMO_API int32_t VEMO_CALL VemoClientSendDataToVemo(uint32_t connection, const void* buffer, uint32_t count,
                                                    uint32_t timeoutMs)
{
    return Guarded<int32_t>(0, [&] { return ipc::Send(connection, buffer, count, timeoutMs); });
}

}  // extern "C"
