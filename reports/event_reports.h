// Events, stamped with the local time at which they were raised.
#ifndef VEMO_REPORTS_EVENT_REPORTS_H
#define VEMO_REPORTS_EVENT_REPORTS_H

#include "platform/platform.h"
#include "transport/exchange_result.h"

#include <cstdint>

namespace vemo {

class ClientState;

constexpr std::uint32_t kLocalTimeSize = 16;

// The local time as eight 16-bit little-endian words, year first.
void EncodeLocalTime(const platform::LocalTime& time, std::uint8_t (&bytes)[kLocalTimeSize]);

// Sends text (none for null) and value with the task name and the time.
ExchangeResult SendEventReport(ClientState& client, const char* text, std::uint32_t value);

}  // namespace vemo

#endif
