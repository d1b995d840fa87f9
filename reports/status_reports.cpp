#include "reports/status_reports.h"

#include "reports/report_request.h"
#include "runtime/client_reports.h"
#include "runtime/client_state.h"
#include "transport/protocol.h"

namespace vemo {

ExchangeResult SendStatusReport(ClientState& client, std::uint32_t status, std::uint32_t percentage)
{
    const BlockPtr record = StatusReportRecord(client, status, percentage);
    return record ? SendRequest(client.channel, kStatusMessage, record.get()) : ExchangeResult::kFailed;
}

ExchangeResult SendStatisticsReport(ClientState& client, const char* text)
{
    const BlockPtr record = StatisticsReportRecord(client, text);
    return record ? SendRequest(client.channel, kStatisticsMessage, record.get()) : ExchangeResult::kFailed;
}

}  // namespace vemo
