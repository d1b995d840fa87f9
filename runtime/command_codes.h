// Codes of the commands the service sends to a component.
#ifndef VEMO_RUNTIME_COMMAND_CODES_H
#define VEMO_RUNTIME_COMMAND_CODES_H

#include <cstdint>

namespace vemo {

constexpr std::uint32_t kCommandBase = 0xFF220000;  // code - base = callback kind
constexpr std::uint32_t kProbeCommand = 0;
constexpr std::uint32_t kAttachCommand = 0xFF220001;
constexpr std::uint32_t kStopCommand = 0xFF220002;
constexpr std::uint32_t kStatusQueryCommand = 0xFF220005;
constexpr std::uint32_t kLastCommand = 0xFF220008;

// Callback kinds that belong to no command.
constexpr std::uint32_t kThreadStartKind = 9;
constexpr std::uint32_t kThreadEndKind = 10;
constexpr std::uint32_t kConnectionEndKind = 11;

constexpr std::uint32_t kInboundWaitMs = 1000;
constexpr std::uint32_t kInboundTimeoutMs = 30000;

}  // namespace vemo

#endif
