/*
 * Builds the reply record's bytes from a reply description; blockDelay and held are not read here,
 * so they have to be applied when the record is sent.
 */
#include "standin/service/custom_reply.h"

#include "transport/protocol.h"
#include "standin/service/record_writer.h"

namespace vemo::service {

std::optional<std::vector<std::uint8_t>> BuildCustomReply(const CustomReply& reply, const ReceivedMessage& command)
{
    RecordWriter record(kCustomCommandMessage);
    switch (reply.kind) {
    // A command without its data field is echoed as an empty field.
    case CustomReply::Kind::kEcho:
        record.raw(tag::customReply::kData,
                   command.raw(tag::customCommand::kData).value_or(std::vector<std::uint8_t>{}));
        break;
    case CustomReply::Kind::kBytes: record.raw(tag::customReply::kData, reply.data); break;
    case CustomReply::Kind::kWithoutField: break;
    case CustomReply::Kind::kNever: return std::nullopt;
    }
    return record.finish();
}

}  // namespace vemo::service
