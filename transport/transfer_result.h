// What one transfer of the transport came to. The transport's int32 result
// is read here once; everything above speaks of this.
#ifndef VEMO_TRANSPORT_TRANSFER_RESULT_H
#define VEMO_TRANSPORT_TRANSFER_RESULT_H

#include <cstdint>

namespace vemo {

enum class TransferResult : std::uint8_t {
    kDone,        // the whole count moved: a positive count, or any value below -2
    kTimedOut,    // -2: the timeout passed with nothing moved
    kFailed,      // 0: a failure or a bad argument; also without a transport
    kPeerClosed,  // -1: a failure; the peer closed the connection
};

constexpr TransferResult ToTransferResult(std::int32_t result)
{
    switch (result) {
    case -2: return TransferResult::kTimedOut;
    case -1: return TransferResult::kPeerClosed;
    case 0: return TransferResult::kFailed;
    default: return TransferResult::kDone;
    }
}

}  // namespace vemo

#endif
