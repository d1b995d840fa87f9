#include "reports/report_request.h"

#include "runtime/client_state.h"
#include "runtime/guarded.h"

namespace vemo {

ExchangeResult SendRequest(std::uint32_t code, const std::uint8_t* record)
{
    // A fault in the transport fails this request alone: the final status
    // of done, for one, must not end done.
    return Guarded(ExchangeResult::kFailed, [&] { return g_client.channel.sendRequest(code, record); });
}

ExchangeResult SendReport(std::uint32_t code, const RecordFields& fields)
{
    const BlockPtr record = BuildRecord(code, fields);
    if (!record) return ExchangeResult::kFailed;
    return SendRequest(code, record.get());
}

}  // namespace vemo
