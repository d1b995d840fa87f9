#include "fileio/file_request.h"

#include "runtime/client_state.h"
#include "runtime/failure_note.h"

namespace vemo {

bool HaveServiceConnection() { return g_client.channel.isOpen(); }

void RecycleReply(OwnedRecord& reply) { g_client.channel.recycle(reply); }

OwnedRecord ExchangeFileRequest(std::uint32_t code, const std::uint8_t* request, std::uint32_t maxReplySize)
{
    OwnedRecord reply;
    // No half-received reply is kept.
    if (const ExchangeResult r = g_client.channel.exchange(code, request, reply, maxReplySize);
        r != ExchangeResult::kOk) {
        NoteExchangeFailure(r);
        reply = OwnedRecord{};
    }
    return reply;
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
