/*
 * Builds the attach command's record from the inside out: each alert becomes a record of its own,
 * these are nested in a list record, and the list goes beside the task name in the outer record.
 */
#include "service/attach_record.h"

#include "transport/protocol.h"
#include "service/record_writer.h"

namespace vemo::service {

std::vector<std::uint8_t> BuildAlertEntry(const ListedAlert& alert)
{
    return RecordWriter(0)
        .U32(tag::alertEntry::kId, alert.id)
        .U32(tag::alertEntry::kEnabled, alert.enabled)
        .Text(tag::alertEntry::kName, alert.name)
        .Finish();
}

std::vector<std::uint8_t> BuildAlertList(const std::vector<ListedAlert>& alerts)
{
    RecordWriter list(0);
    for (const ListedAlert& alert : alerts) list.Nested(tag::alertEntry::kEntry, BuildAlertEntry(alert));
    return list.Finish();
}

std::vector<std::uint8_t> BuildAttachRecord(const std::optional<std::string>& taskName,
                                            const std::optional<std::vector<ListedAlert>>& alerts)
{
    RecordWriter record(kAttachCommand);
    if (taskName) record.Text(tag::attach::kTaskName, *taskName);
    // A present but empty list still writes its field, holding no entries; only nullopt leaves the
    // field out.
    if (alerts) record.Nested(tag::attach::kAlertList, BuildAlertList(*alerts));
    return record.Finish();
}

}  // namespace vemo::service
