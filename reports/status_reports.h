// Status and statistics reports.
#ifndef VEMO_REPORTS_STATUS_REPORTS_H
#define VEMO_REPORTS_STATUS_REPORTS_H

#include "vemo_client.h"

#include <cstdint>

namespace vemo {

constexpr std::uint32_t kNoPercentage = VEMO_PERCENTAGE_NONE;

// Stores status as the current status, then reports it with the task name
// and, when it is 0 to 100, the percentage. 1 when the service took it.
std::uint32_t SendStatusReport(std::uint32_t status, std::uint32_t percentage);

// Reports the statistics text (none for null) with the task name.
std::uint32_t SendStatisticsReport(const char* text);

}  // namespace vemo

#endif
