#include "runtime/attach.h"

#include "reports/status_reports.h"
#include "runtime/command_codes.h"
#include "runtime/guarded.h"
#include "transport/block_transfer.h"
#include "transport/frame.h"

namespace vemo {

void ParseAlertList(RecordView list, ServiceProfile& profile)
{
    std::uint32_t count = 0;
    for (Field item = FindField(list, 1001); item && count < kAlertCapacity; item = FindNextField(item, 1001)) {
        const RecordView entry = NestedRecord(item);
        std::uint32_t id = 0;
        std::uint32_t enabled = 0;
        const Field name = FindField(entry, 1003);
        if (!ReadFieldU32(FindField(entry, 1001), id) || !ReadFieldU32(FindField(entry, 1002), enabled) || !name) {
            continue;
        }
        AlertEntry& slot = profile.alerts[count];
        slot.id = id;
        slot.enabled = enabled;
        CopyFieldText(name, slot.name, kAlertNameSize);
        ++count;
    }
    profile.alertCount = count;
}

static void TakeProfile(RecordView attachRecord)
{
    const Field taskName = FindField(attachRecord, 1003);
    const Field alertList = FindField(attachRecord, 1004);
    std::lock_guard<std::mutex> lock(g_client.profile.lock);
    if (taskName) CopyFieldText(taskName, g_client.profile.taskName, kTaskNameSize);
    if (alertList) ParseAlertList(NestedRecord(alertList), g_client.profile);
}

static std::uint32_t Attached(std::uint32_t result)
{
    g_client.attached.store(result);
    return result;
}

std::uint32_t AttachToService(RecordView attachRecord)
{
    if (!GuardedRun([&] { TakeProfile(attachRecord); })) return 0;
    // Neither result of the connecting part: it was ended by an exception or
    // a fault, with requestLock left again.
    constexpr std::uint32_t kInterrupted = 0xFFFFFFFF;
    const std::uint32_t result = Guarded<std::uint32_t>(kInterrupted, [&]() -> std::uint32_t {
        RequestLockGuard lock;
        const IpcFunctions* ipc = CurrentIpc();
        if (!lock.held() || ipc == nullptr) return Attached(0);

        const std::uint32_t old = g_client.serviceConnection.load();
        if (IsValidConnection(old)) {
            if (SendCommand(old, 0, 0, 0, 0, kInboundTimeoutMs) == kExchangeOk) {
                SendStatusReport(kReattachStatus, kNoPercentage);
                return Attached(1);
            }
            ipc->closeConnection(old);
        }
        const std::uint32_t connection = ipc->connect(kServiceEndpoint, kConnectTimeoutMs);
        g_client.serviceConnection.store(connection);
        if (IsValidConnection(connection)) {
            // Give the service time to set up its side of the new connection.
            platform::SleepMs(kNewConnectionPauseMs);
            return Attached(1);
        }
        g_client.serviceConnection.store(0);
        return Attached(0);
    });
    return result != kInterrupted ? result : Attached(0);
}

}  // namespace vemo
