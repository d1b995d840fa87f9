// The results a transfer gives when it moves nothing, as connection.h
// tells them; a count on success.
#ifndef VEMO_IPC_TRANSFER_RESULT_H
#define VEMO_IPC_TRANSFER_RESULT_H

#include <cstdint>

namespace vemo::ipc {

constexpr std::int32_t kTransferTimedOut = -2;
constexpr std::int32_t kTransferBroken = -1;
constexpr std::int32_t kTransferBadArgument = 0;

// What a transfer that stopped after done of its count bytes gives: the
// count when all moved, a timeout when nothing did. Anything between leaves
// the stream out of step, and the connection broken.
constexpr std::int32_t TransferEnd(std::uint32_t done, std::uint32_t count)
{
    if (done == count) {
        return static_cast<std::int32_t>(count);
    }
    return done == 0 ? kTransferTimedOut : kTransferBroken;
}

}  // namespace vemo::ipc

#endif
