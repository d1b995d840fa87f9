#include "fileio/file_request.h"

#include "runtime/failure_note.h"
#include "transport/service_channel.h"

namespace vemo {

void RecycleReply(ServiceChannel& channel, OwnedRecord& reply) { channel.recycle(reply); }

OwnedRecord ExchangeFileRequest(ServiceChannel& channel, std::uint32_t code, const std::uint8_t* request,
                                std::uint32_t maxReplySize)
{
    OwnedRecord reply;
    // No half-received reply is kept.
    if (const ExchangeResult r = channel.exchange(code, request, reply, maxReplySize); r != ExchangeResult::kOk) {
        NoteExchangeFailure(r, channel);
        reply = OwnedRecord{};
    }
    return reply;
}

OwnedRecord SendFileRequest(ServiceChannel& channel, std::uint32_t code, const RecordFields& fields,
                            std::uint32_t maxReplySize)
{
    // No request is built without a connection to send it on.
    if (!channel.isOpen()) return {};
    const BlockPtr request = BuildRecord(code, fields);
    if (!request) return {};
    return ExchangeFileRequest(channel, code, request.get(), maxReplySize);
}

bool ReadReplyResult(RecordView reply, std::uint32_t& value)
{
    return ReadFieldU32(FindField(reply, tag::fileReply::kResult), value);
}

std::optional<std::uint32_t> ReplyResult(RecordView reply)
{
    std::uint32_t value = 0;
    if (!ReadReplyResult(reply, value)) return std::nullopt;
    return value;
}

}  // namespace vemo
