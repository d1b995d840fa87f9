// The results a transfer gives when it moves nothing, as connection.h
// tells them; a count on success.
#ifndef VEMO_IPC_TRANSFER_RESULT_H
#define VEMO_IPC_TRANSFER_RESULT_H

#include <cstdint>

namespace vemo::ipc {

constexpr std::int32_t kTransferTimedOut = -2;
constexpr std::int32_t kTransferBroken = -1;
constexpr std::int32_t kTransferBadArgument = 0;

}  // namespace vemo::ipc

#endif
