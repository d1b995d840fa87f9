#include "reports/report_request.h"

#include "transport/service_channel.h"

namespace vemo {

ExchangeResult SendRequest(ServiceChannel& channel, std::uint32_t code, const std::uint8_t* record)
{
    return channel.sendRequest(code, record);
}

ExchangeResult SendReport(ServiceChannel& channel, std::uint32_t code, const RecordFields& fields)
{
    const BlockPtr record = BuildRecord(code, fields);
    if (!record) return ExchangeResult::kFailed;
    return SendRequest(channel, code, record.get());
}

}  // namespace vemo
