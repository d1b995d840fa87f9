// One-way requests to the service: restart, settings and quarantine.
#ifndef VEMO_REPORTS_SERVICE_REQUESTS_H
#define VEMO_REPORTS_SERVICE_REQUESTS_H

#include "transport/exchange_result.h"

#include <cstdint>

namespace vemo {

class ClientState;
class ServiceChannel;

// Asks the service to restart the component, passing value on.
ExchangeResult SendRestartRequest(ClientState& client, std::uint32_t value);

// Hands the service a settings block, the component's memory; a null block
// sends none.
ExchangeResult SendSettingsUpdate(ServiceChannel& channel, const void* block, std::uint32_t size);

// Asks the service to quarantine path; kFailed without traffic for an empty
// path.
ExchangeResult SendQuarantineRequest(ServiceChannel& channel, const char* path, const char* secondText);

}  // namespace vemo

#endif
