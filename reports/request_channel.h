// The one-way request on the service connection that every report uses.
#ifndef VEMO_REPORTS_REQUEST_CHANNEL_H
#define VEMO_REPORTS_REQUEST_CHANNEL_H

#include "transport/record_builder.h"

#include <cstdint>

namespace vemo {

// Sends a command header with code and then record as its data block, all
// under requestLock. 1 when the service took both, else 0. The caller keeps
// the record.
std::uint32_t SendRequest(std::uint32_t code, const std::uint8_t* record);

// Finishes builder, sends the record with SendRequest and releases it.
// 0 when no record came out.
std::uint32_t FinishAndSendRequest(std::uint32_t code, RecordBuilder* builder);

}  // namespace vemo

#endif
