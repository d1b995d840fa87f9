// The reports the library sends of its own accord: the attach's status and
// statistics and done's final status. Each goes out on the channel that the
// attach or done holds, so it is the next message the service reads there.
#ifndef VEMO_RUNTIME_HELD_REPORTS_H
#define VEMO_RUNTIME_HELD_REPORTS_H

#include "transport/service_channel.h"

#include <cstdint>

namespace vemo {

class ClientState;

// Stores status as the current status, then reports it with the task name
// and no percentage.
void ReportHeldStatus(ClientState& client, const ServiceChannel::Hold& hold, std::uint32_t status);

// Reports the statistics text with the task name.
void ReportHeldStatistics(ClientState& client, const ServiceChannel::Hold& hold, const char* text);

}  // namespace vemo

#endif
