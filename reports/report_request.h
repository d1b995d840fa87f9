// How every report reaches the service: a finished record sent as a one-way
// request on the service channel.
#ifndef VEMO_REPORTS_REPORT_REQUEST_H
#define VEMO_REPORTS_REPORT_REQUEST_H

#include "transport/exchange_result.h"
#include "transport/record_fields.h"

#include <cstdint>

namespace vemo {

class ServiceChannel;

// Sends record as a one-way request with code; kOk when the service took the
// command header and the block. The caller keeps the record.
ExchangeResult SendRequest(ServiceChannel& channel, std::uint32_t code, const std::uint8_t* record);

// Builds the record of code from fields and sends it with SendRequest.
// kFailed, with nothing sent, when no record came out.
ExchangeResult SendReport(ServiceChannel& channel, std::uint32_t code, const RecordFields& fields);

}  // namespace vemo

#endif
