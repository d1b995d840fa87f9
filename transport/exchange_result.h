// How an exchange with the service ended: the one result the library's
// requests, reports and file operations speak of. The exports alone turn it
// into the interface's C values.
#ifndef VEMO_TRANSPORT_EXCHANGE_RESULT_H
#define VEMO_TRANSPORT_EXCHANGE_RESULT_H

#include <cstdint>

namespace vemo {

enum class ExchangeResult : std::uint32_t {
    kOk = 0,
    kRejected = 1,  // an acknowledgement came but was not an accepted one of the expected kind
    kFailed = 2,    // the transport failed, or the exchange was never begun
    kTimedOut = 3,
};

}  // namespace vemo

#endif
