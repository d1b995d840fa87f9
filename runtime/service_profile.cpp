#include "runtime/service_profile.h"

#include <cstring>
#include <mutex>

namespace vemo {

void ServiceProfile::replaceFrom(RecordView attachRecord)
{
    const Field taskName = FindField(attachRecord, tag::attach::kTaskName);
    const Field alertList = FindField(attachRecord, tag::attach::kAlertList);
    std::lock_guard<platform::ShortLock> lock(lock_);
    if (taskName) CopyFieldText(taskName, taskName_, kTaskNameSize);
    if (!alertList) return;

    const RecordView list = NestedRecord(alertList);
    std::uint32_t count = 0;
    for (Field item = FindField(list, tag::alertEntry::kEntry); item && count < kAlertCapacity;
         item = FindNextField(item, tag::alertEntry::kEntry)) {
        const RecordView entry = NestedRecord(item);
        std::uint32_t id = 0;
        std::uint32_t enabled = 0;
        const Field name = FindField(entry, tag::alertEntry::kName);
        if (!ReadFieldU32(FindField(entry, tag::alertEntry::kId), id) ||
            !ReadFieldU32(FindField(entry, tag::alertEntry::kEnabled), enabled) || !name) {
            continue;
        }
        AlertEntry& slot = alerts_[count];
        slot.id = id;
        slot.enabled = enabled;
        CopyFieldText(name, slot.name, kAlertNameSize);
        ++count;
    }
    alertCount_ = count;
}

void ServiceProfile::clearAlerts()
{
    std::lock_guard<platform::ShortLock> lock(lock_);
    alertCount_ = 0;
}

void ServiceProfile::clearTaskName()
{
    std::lock_guard<platform::ShortLock> lock(lock_);
    taskName_[0] = '\0';
}

std::optional<AlertEntry> ServiceProfile::findAlert(std::uint32_t number) const
{
    std::lock_guard<platform::ShortLock> lock(lock_);
    for (std::uint32_t i = 0; i < alertCount_ && i < kAlertCapacity; ++i) {
        if ((alerts_[i].id & 0xFFFF) != number) continue;
        AlertEntry alert = alerts_[i];
        alert.name[kAlertNameSize - 1] = '\0';
        return alert;
    }
    return std::nullopt;
}

void ServiceProfile::copyTaskName(char (&taskName)[kTaskNameSize]) const
{
    std::lock_guard<platform::ShortLock> lock(lock_);
    std::memcpy(taskName, taskName_, kTaskNameSize);
    taskName[kTaskNameSize - 1] = '\0';
}

std::uint32_t ServiceProfile::alertCount() const
{
    std::lock_guard<platform::ShortLock> lock(lock_);
    return alertCount_;
}

}  // namespace vemo
