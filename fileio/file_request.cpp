#include "fileio/file_request.h"

#include "reports/message_codes.h"
#include "runtime/client_state.h"
#include "runtime/guarded.h"
#include "transport/block_transfer.h"
#include "transport/frame.h"

namespace vemo {

bool HaveServiceConnection() { return g_client.serviceConnection.load() != 0; }

OwnedRecord ExchangeFileRequest(std::uint32_t code, const std::uint8_t* request)
{
    OwnedRecord reply;
    // After an exception or a fault no half-received reply is kept.
    const bool completed = GuardedRun([&] {
        RequestLockGuard lock;
        if (!lock.held()) return;
        const std::uint32_t connection = g_client.serviceConnection.load();
        if (SendCommandWithRecord(connection, code, 0, request, kRequestTimeoutMs) != kExchangeOk) return;
        if (ReceiveRecord(connection, reply, kRequestTimeoutMs) != kExchangeOk) reply.block.reset();
    });
    if (!completed) reply.block.reset();
    return reply;
}

bool ReadReplyResult(RecordView reply, std::uint32_t& value)
{
    return ReadFieldU32(FindField(reply, 1), value);
}

}  // namespace vemo

namespace vemo {

std::uint32_t ReplyResultOr(RecordView reply, std::uint32_t failure)
{
    std::uint32_t value = failure;
    return ReadReplyResult(reply, value) ? value : failure;
}

}  // namespace vemo
