#include "reports/alert_reports.h"

#include "reports/message_codes.h"
#include "reports/request_channel.h"

#include <cstring>

namespace vemo {

int FindAlert(const ServiceProfile& profile, std::uint32_t number)
{
    for (std::uint32_t i = 0; i < profile.alertCount && i < kAlertCapacity; ++i) {
        if ((profile.alerts[i].id & 0xFFFF) == number) return static_cast<int>(i);
    }
    return -1;
}

std::uint32_t SendAlertReport(std::uint32_t number, const char* text)
{
    // One consistent copy of what the last attach gave.
    AlertEntry alert;
    char taskName[kTaskNameSize];
    {
        std::lock_guard<std::mutex> lock(g_client.profile.lock);
        const int index = FindAlert(g_client.profile, number);
        if (index < 0 || g_client.profile.alerts[index].enabled == 0) return 0;
        std::memcpy(&alert, &g_client.profile.alerts[index], sizeof alert);
        std::memcpy(taskName, g_client.profile.taskName, kTaskNameSize);
    }
    alert.name[kAlertNameSize - 1] = '\0';
    taskName[kTaskNameSize - 1] = '\0';

    const std::uint32_t hint = 24 + StringFieldSize(alert.name) + StringFieldSize(text) + StringFieldSize(taskName);
    RecordBuilder* b = CreateRecord(kAlertMessage, 0, hint);
    AddU32Field(b, 1001, alert.id);
    AddStringField(b, 1002, alert.name);
    AddU32Field(b, 1003, g_client.componentId.load());
    AddStringField(b, 1004, text);
    AddStringField(b, 1005, taskName);
    return FinishAndSendRequest(kAlertMessage, b);
}

}  // namespace vemo
