#include "reports/request_channel.h"

#include "reports/message_codes.h"
#include "runtime/client_state.h"
#include "runtime/guarded.h"
#include "transport/block_transfer.h"
#include "transport/frame.h"

#include <cstdlib>

namespace vemo {

std::uint32_t SendRequest(std::uint32_t code, const std::uint8_t* record)
{
    // A fault in the transport fails this request alone: the final status
    // of done, for one, must not end done.
    return Guarded<std::uint32_t>(0, [&]() -> std::uint32_t {
        if (record == nullptr || !IsValidConnection(g_client.serviceConnection.load())) return 0;
        RequestLockGuard lock;
        if (!lock.held()) return 0;
        // An attach may have replaced the connection while we waited.
        const std::uint32_t connection = g_client.serviceConnection.load();
        return SendCommandWithRecord(connection, code, kRequestFourthWord, record, kRequestTimeoutMs) == kExchangeOk
                   ? 1
                   : 0;
    });
}

std::uint32_t FinishAndSendRequest(std::uint32_t code, RecordBuilder* builder)
{
    BlockPtr record(FinishRecord(builder));
    if (!record) return 0;
    return SendRequest(code, record.get());
}

}  // namespace vemo
