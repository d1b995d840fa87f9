// The records of the status and statistics reports, built from their fields
// alone. The report exports and the library's own reports (the attach's and
// done's) send the same records through different holds of the channel.
#ifndef VEMO_TRANSPORT_REPORT_RECORDS_H
#define VEMO_TRANSPORT_REPORT_RECORDS_H

#include "transport/record_reader.h"

#include <cstdint>

namespace vemo {

// A percentage above 100 is none: the record goes without one.
constexpr std::uint32_t kNoPercentage = 0xFFFFFFFF;

// The status record: the task name, status and, when it is 0 to 100, the
// percentage. None when no memory could be had.
BlockPtr BuildStatusRecord(const char* taskName, std::uint32_t status, std::uint32_t percentage);

// The statistics record: the task name and text (none for null).
BlockPtr BuildStatisticsRecord(const char* taskName, const char* text);

}  // namespace vemo

#endif
