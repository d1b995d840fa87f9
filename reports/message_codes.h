// Codes of the messages a component sends to the service.
#ifndef VEMO_REPORTS_MESSAGE_CODES_H
#define VEMO_REPORTS_MESSAGE_CODES_H

#include <cstdint>

namespace vemo {

constexpr std::uint32_t kStatusMessage = 0xFF110001;
constexpr std::uint32_t kStatisticsMessage = 0xFF110002;
constexpr std::uint32_t kAlertMessage = 0xFF110003;
constexpr std::uint32_t kEventMessage = 0xFF110004;
constexpr std::uint32_t kCustomCommandMessage = 0xFF110010;
constexpr std::uint32_t kRestartMessage = 0xFF110011;
constexpr std::uint32_t kSettingsMessage = 0xFF110012;
constexpr std::uint32_t kQuarantineMessage = 0xFF110014;

// Every request and its acknowledgements wait this long.
constexpr std::uint32_t kRequestTimeoutMs = 30000;
// Carried in the fourth word of every request's command header.
constexpr std::uint32_t kRequestFourthWord = 60000;

}  // namespace vemo

#endif
