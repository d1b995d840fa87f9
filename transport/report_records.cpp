#include "transport/report_records.h"

#include "transport/protocol.h"
#include "transport/record_fields.h"

namespace vemo {

BlockPtr BuildStatusRecord(const char* taskName, std::uint32_t status, std::uint32_t percentage)
{
    RecordFields fields;
    fields.text(tag::status::kTaskName, taskName).u32(tag::status::kStatus, status);
    if (percentage <= 100) fields.u32(tag::status::kPercentage, percentage);
    return BuildRecord(kStatusMessage, fields);
}

BlockPtr BuildStatisticsRecord(const char* taskName, const char* text)
{
    RecordFields fields;
    fields.text(tag::statistics::kTaskName, taskName).text(tag::statistics::kText, text);
    return BuildRecord(kStatisticsMessage, fields);
}

}  // namespace vemo
