// What an attach gives the component: its task name and the alerts the
// service wants.
#ifndef VEMO_RUNTIME_SERVICE_PROFILE_H
#define VEMO_RUNTIME_SERVICE_PROFILE_H

#include "platform/platform.h"
#include "transport/protocol.h"
#include "transport/record_reader.h"

#include <cstdint>
#include <optional>

namespace vemo {

struct AlertEntry {
    char name[kAlertNameSize];
    std::uint32_t id;
    std::uint32_t enabled;
};

// The worker thread rewrites the profile while reports read it, so it sits
// behind a lock of its own, held only while copying and never across a
// transfer: a report carries either the old or the new values, never a mix.
class ServiceProfile {
public:
    // Takes the task name and the alert list from an attach record, each
    // only when the record holds it. The list replaces the table with its
    // complete entries, the first 30 of them.
    void replaceFrom(RecordView attachRecord);

    // Forgets the alerts; the task name stays.
    void clearAlerts();
    // Forgets the task name; the alerts stay.
    void clearTaskName();

    // The first entry whose id has number in its low 16 bits, or none. A
    // number above 0xFFFF never matches.
    std::optional<AlertEntry> findAlert(std::uint32_t number) const;

    // The task name, always terminated.
    void copyTaskName(char (&taskName)[kTaskNameSize]) const;

    // How many alerts the table holds.
    std::uint32_t alertCount() const;

private:
    mutable platform::ShortLock lock_;
    char taskName_[kTaskNameSize] = {};
    AlertEntry alerts_[kAlertCapacity] = {};
    std::uint32_t alertCount_ = 0;
};

}  // namespace vemo

#endif
