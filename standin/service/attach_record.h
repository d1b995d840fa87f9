// The attach command's record: the task name a component reports under and
// the alerts the service wants from it.
#ifndef VEMO_SERVICE_ATTACH_RECORD_H
#define VEMO_SERVICE_ATTACH_RECORD_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vemo::service {

// One alert the service lists; the low 16 bits of the id are the number the
// component raises it by.
struct ListedAlert {
    std::uint32_t id = 0;
    std::uint32_t enabled = 0;  // non-zero: the service wants it
    std::string name;
};

// One alert entry: fields 1001 id, 1002 enabled flag, 1003 name.
std::vector<std::uint8_t> BuildAlertEntry(const ListedAlert& alert);

// An alert list: one field 1001 per entry, in order.
std::vector<std::uint8_t> BuildAlertList(const std::vector<ListedAlert>& alerts);

// An attach record: field 1003 the task name and field 1004 the alert list,
// each left out when absent.
std::vector<std::uint8_t> BuildAttachRecord(const std::optional<std::string>& taskName,
                                            const std::optional<std::vector<ListedAlert>>& alerts);

}  // namespace vemo::service

#endif
