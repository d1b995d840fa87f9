#include "reports/report_request.h"

#include "runtime/client_state.h"

namespace vemo {

std::uint32_t SendRequest(std::uint32_t code, const std::uint8_t* record)
{
    return g_client.channel.sendRequest(code, record) == ExchangeResult::kOk ? 1 : 0;
}

std::uint32_t FinishAndSendRequest(std::uint32_t code, RecordBuilder* builder)
{
    BlockPtr record(FinishRecord(builder));
    if (!record) return 0;
    return SendRequest(code, record.get());
}

}  // namespace vemo
