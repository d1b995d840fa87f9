/*
 * Builds the attach record from the inside out: each alert becomes an entry record, the entries
 * are nested in a list record, and the list is nested in the record that is started with the
 * attach command.
 */
#include "standin/service/attach_record.h"

#include "transport/protocol.h"
#include "standin/service/record_writer.h"

namespace vemo::service {

std::vector<std::uint8_t> BuildAlertEntry(const ListedAlert& alert)
{
    return RecordWriter(0)
        .u32(tag::alertEntry::kId, alert.id)
        .u32(tag::alertEntry::kEnabled, alert.enabled)
        .text(tag::alertEntry::kName, alert.name)
        .finish();
}

std::vector<std::uint8_t> BuildAlertList(const std::vector<ListedAlert>& alerts)
{
    RecordWriter list(0);
    for (const ListedAlert& alert : alerts) list.nested(tag::alertEntry::kEntry, BuildAlertEntry(alert));
    return list.finish();
}

std::vector<std::uint8_t> BuildAttachRecord(const std::optional<std::string>& taskName,
                                            const std::optional<std::vector<ListedAlert>>& alerts)
{
    RecordWriter record(kAttachCommand);
    if (taskName) record.text(tag::attach::kTaskName, *taskName);
    // A present but empty vector still writes the field, holding a list without entries; only an
    // absent one leaves it out.
    if (alerts) record.nested(tag::attach::kAlertList, BuildAlertList(*alerts));
    return record.finish();
}

}  // namespace vemo::service
