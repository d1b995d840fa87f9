#include "reports/custom_command.h"

#include "transport/foreign_edge.h"
#include "transport/protocol.h"
#include "transport/record_fields.h"
#include "transport/service_channel.h"

namespace vemo {

ExchangeResult SendCustomCommand(ServiceChannel& channel, bool (*stopRequested)(), const char* name, const void* data,
                                 std::uint32_t size, OwnedRecord& reply)
{
    reply = OwnedRecord{};
    if (name == nullptr || name[0] == '\0') return ExchangeResult::kFailed;
    const bool withData = data != nullptr && size > 0;
    RecordFields fields;
    fields.text(tag::customCommand::kName, name);
    // The component's data goes straight into the record, copied once.
    if (withData) fields.copiedBytes(tag::customCommand::kData, data, size, ReadComponentMemory);
    const BlockPtr record = BuildRecord(kCustomCommandMessage, fields);
    if (!record) return ExchangeResult::kFailed;

    const ExchangeResult r = channel.exchangeUntilStopped(kCustomCommandMessage, record.get(), reply, stopRequested);
    if (r != ExchangeResult::kOk) return r;
    return reply ? ExchangeResult::kOk : ExchangeResult::kFailed;
}

Field CustomReplyData(const OwnedRecord& reply)
{
    const Field field = FindField(reply.view(), tag::customReply::kData);
    return field && field.length() > 0 ? field : Field{};
}

}  // namespace vemo
