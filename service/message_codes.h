// The codes that travel in command headers and records between the service
// and its components. Written out here on the service's own side, so the
// two ends of every exchange are checked against each other.
#ifndef VEMO_SERVICE_MESSAGE_CODES_H
#define VEMO_SERVICE_MESSAGE_CODES_H

#include <cstdint>

namespace vemo::service {

// A probe: acknowledged, carries nothing.
constexpr std::uint32_t kProbeCode = 0;

// Messages a component sends to the service.
constexpr std::uint32_t kStatusMessage = 0xFF110001;
constexpr std::uint32_t kStatisticsMessage = 0xFF110002;
constexpr std::uint32_t kAlertMessage = 0xFF110003;
constexpr std::uint32_t kEventMessage = 0xFF110004;
constexpr std::uint32_t kCustomCommandMessage = 0xFF110010;
constexpr std::uint32_t kRestartMessage = 0xFF110011;
constexpr std::uint32_t kSettingsMessage = 0xFF110012;
constexpr std::uint32_t kQuarantineMessage = 0xFF110014;

// File requests carry small codes in the same header word.
constexpr std::uint32_t kFirstFileRequest = 24;
constexpr std::uint32_t kLastFileRequest = 58;

// Commands the service sends to a component; code - base = callback kind.
constexpr std::uint32_t kCommandBase = 0xFF220000;
constexpr std::uint32_t kAttachCommand = 0xFF220001;
constexpr std::uint32_t kStopCommand = 0xFF220002;
constexpr std::uint32_t kForwardedCommand3 = 0xFF220003;
constexpr std::uint32_t kForwardedCommand4 = 0xFF220004;
constexpr std::uint32_t kStatusQueryCommand = 0xFF220005;
constexpr std::uint32_t kForwardedCommand6 = 0xFF220006;
constexpr std::uint32_t kForwardedCommand7 = 0xFF220007;
constexpr std::uint32_t kForwardedCommand8 = 0xFF220008;

// Components put this in the fourth word of their one-way requests.
constexpr std::uint32_t kRequestFourthWord = 60000;

/** True for the codes of the component's file requests. */
constexpr bool IsFileRequest(std::uint32_t code)
{
    return code >= kFirstFileRequest && code <= kLastFileRequest;
}

/** True for the commands that only the component understands. */
constexpr bool IsForwardedCommand(std::uint32_t code)
{
    return code == kForwardedCommand3 || code == kForwardedCommand4 || code == kForwardedCommand6 ||
           code == kForwardedCommand7 || code == kForwardedCommand8;
}

}  // namespace vemo::service

#endif
