// Alerts, sent only when the service enabled them at its last attach.
#ifndef VEMO_REPORTS_ALERT_REPORTS_H
#define VEMO_REPORTS_ALERT_REPORTS_H

#include "transport/exchange_result.h"

#include <cstdint>

namespace vemo {

class ClientState;

// Sends alert number with text, taking id and name from the alert table.
// kFailed without traffic when the alert is unknown or not enabled.
ExchangeResult SendAlertReport(ClientState& client, std::uint32_t number, const char* text);

}  // namespace vemo

#endif
