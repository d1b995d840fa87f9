#include "reports/report_request.h"

#include "runtime/client_state.h"
#include "runtime/guarded.h"

namespace vemo {

std::uint32_t SendRequest(std::uint32_t code, const std::uint8_t* record)
{
    // A fault in the transport fails this request alone: the final status
    // of done, for one, must not end done.
    return Guarded<std::uint32_t>(0, [&]() -> std::uint32_t {
        return g_client.channel.sendRequest(code, record) == ExchangeResult::kOk ? 1 : 0;
    });
}

std::uint32_t SendReport(std::uint32_t code, const RecordFields& fields)
{
    const BlockPtr record = BuildRecord(code, fields);
    if (!record) return 0;
    return SendRequest(code, record.get());
}

}  // namespace vemo
