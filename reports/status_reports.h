// Status and statistics reports.
#ifndef VEMO_REPORTS_STATUS_REPORTS_H
#define VEMO_REPORTS_STATUS_REPORTS_H

#include "transport/exchange_result.h"
#include "transport/report_records.h"
#include "vemo_client.h"

#include <cstdint>

namespace vemo {

class ClientState;

static_assert(kNoPercentage == VEMO_PERCENTAGE_NONE);

// Stores status as the current status, then reports it with the task name
// and, when it is 0 to 100, the percentage. kOk when the service took it.
ExchangeResult SendStatusReport(ClientState& client, std::uint32_t status, std::uint32_t percentage);

// Reports the statistics text (none for null) with the task name.
ExchangeResult SendStatisticsReport(ClientState& client, const char* text);

}  // namespace vemo

#endif
