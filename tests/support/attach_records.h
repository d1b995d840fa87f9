// Attach records as the service sends them, for tests that give the
// component a task name and an alert table.
#ifndef VEMO_TESTS_ATTACH_RECORDS_H
#define VEMO_TESTS_ATTACH_RECORDS_H

#include "transport/protocol.h"
#include "transport/record_builder.h"
#include "transport/record_reader.h"

#include "tests/support/wire_reading.h"

#include <cstdint>
#include <vector>

namespace vemo::testing {

struct ListedAlert {
    std::uint32_t id;
    std::uint32_t enabled;
    const char* name;  // null: an entry without its name field
};

// An attach record with a task name (none for null) and, when given, an
// alert list of the entries.
inline OwnedRecord AttachRecord(const char* taskName, const std::vector<ListedAlert>* alerts = nullptr)
{
    RecordBuilder* b = CreateRecord(kAttachCommand, 0, 0);
    AddStringField(b, tag::attach::kTaskName, taskName);
    if (alerts != nullptr) {
        RecordBuilder* list = CreateRecord(0, 0, 0);
        for (const ListedAlert& alert : *alerts) {
            RecordBuilder* entry = CreateRecord(0, 0, 0);
            AddU32Field(entry, tag::alertEntry::kId, alert.id);
            AddU32Field(entry, tag::alertEntry::kEnabled, alert.enabled);
            AddStringField(entry, tag::alertEntry::kName, alert.name);
            const std::vector<std::uint8_t> bytes = TakeRecord(FinishRecord(entry));
            AddField(list, tag::alertEntry::kEntry, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
        const std::vector<std::uint8_t> bytes = TakeRecord(FinishRecord(list));
        AddField(b, tag::attach::kAlertList, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    OwnedRecord record;
    record.block.reset(FinishRecord(b));
    record.size = record.block ? RecordTotalSize(record.block.get()) : 0;
    return record;
}

}  // namespace vemo::testing

#endif
