// The status and statistics reports of the client: their records, built
// from its state, for the report exports and for the reports the library
// sends of its own accord (the attach's status and statistics, done's final
// status). Those go out on the channel that the attach or done holds, so
// each is the next message the service reads there.
#ifndef VEMO_RUNTIME_CLIENT_REPORTS_H
#define VEMO_RUNTIME_CLIENT_REPORTS_H

#include "transport/record_reader.h"
#include "transport/service_channel.h"

#include <cstdint>

namespace vemo {

class ClientState;

// Stores status as the current status, whatever then happens to the report,
// and gives its record with the task name and, when it is 0 to 100, the
// percentage; none when no memory could be had.
BlockPtr StatusReportRecord(ClientState& client, std::uint32_t status, std::uint32_t percentage);

// The record of the statistics text (none for null) with the task name.
BlockPtr StatisticsReportRecord(const ClientState& client, const char* text);

// The same reports on the held channel: the status without a percentage.
void ReportHeldStatus(ClientState& client, const ServiceChannel::Hold& hold, std::uint32_t status);
void ReportHeldStatistics(ClientState& client, const ServiceChannel::Hold& hold, const char* text);

}  // namespace vemo

#endif
