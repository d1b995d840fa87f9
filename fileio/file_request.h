// The request-and-reply procedure shared by every remote file operation.
#ifndef VEMO_FILEIO_FILE_REQUEST_H
#define VEMO_FILEIO_FILE_REQUEST_H

#include "transport/protocol.h"
#include "transport/record_fields.h"
#include "transport/record_reader.h"
#include "vemo_client.h"

#include <cstdint>
#include <optional>

namespace vemo {

class ServiceChannel;

// The exports' failure values: 0, or all bits for the calls whose results
// may be 0.
constexpr std::uint32_t kFileFailure = 0;
constexpr std::uint32_t kFileFailureAll = VEMO_IO_FAILED;

// The most a reply to a file request may hold besides the bytes of a read:
// a handful of small fields, or one directory entry. A reply announced
// larger is declined before anything is allocated for it.
constexpr std::uint32_t kFileReplyFieldsLimit = 64 * 1024;

// The largest reply a read of count bytes can need.
constexpr std::uint32_t ReadReplyLimit(std::uint32_t count)
{
    return count < kMaxBlockSize - kFileReplyFieldsLimit ? count + kFileReplyFieldsLimit : kMaxBlockSize;
}

// Sends request on channel and receives one reply record of at most
// maxReplySize bytes; an empty record when anything on the way failed or the
// reply was larger. The caller keeps the request.
OwnedRecord ExchangeFileRequest(ServiceChannel& channel, std::uint32_t code, const std::uint8_t* request,
                                std::uint32_t maxReplySize = kFileReplyFieldsLimit);

// The value of the reply's field 1; false, leaving value alone, when the
// reply has no such field.
bool ReadReplyResult(RecordView reply, std::uint32_t& value);

// The reply's field 1, or none when it has none.
std::optional<std::uint32_t> ReplyResult(RecordView reply);

// Gives a reply's block back to channel for the next reply.
void RecycleReply(ServiceChannel& channel, OwnedRecord& reply);

// Builds the record of code from fields and exchanges it on channel: the
// reply, or an empty record when there is no connection, no record or no
// reply of at most maxReplySize bytes.
OwnedRecord SendFileRequest(ServiceChannel& channel, std::uint32_t code, const RecordFields& fields,
                            std::uint32_t maxReplySize = kFileReplyFieldsLimit);

// Runs one file request on channel with SendFileRequest and returns
// readReply(reply view), an optional of what the reply held, or none when no
// reply came.
template <typename ReadReply>
auto RunFileRequest(ServiceChannel& channel, std::uint32_t code, const RecordFields& fields, ReadReply&& readReply,
                    std::uint32_t maxReplySize = kFileReplyFieldsLimit) -> decltype(readReply(RecordView{}))
{
    OwnedRecord reply = SendFileRequest(channel, code, fields, maxReplySize);
    if (!reply) return std::nullopt;
    auto result = readReply(reply.view());
    RecycleReply(channel, reply);
    return result;
}

}  // namespace vemo

#endif
