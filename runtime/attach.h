// Attaching to the service: the task name, the alert table and the
// connection to the service's endpoint.
#ifndef VEMO_RUNTIME_ATTACH_H
#define VEMO_RUNTIME_ATTACH_H

#include "transport/record_reader.h"
#include "transport/service_channel.h"

#include <cstdint>

namespace vemo {

class ClientState;

// Reported when an attach finds the old connection still answering.
constexpr std::uint32_t kReattachStatus = 6;

// Takes task name and alert list from the attach record, then keeps the
// service connection when it still answers a probe (reporting status 6) or
// opens a new one. True when a working connection is held afterwards;
// attached is set to 1 or 0 to match. thenReport, when given, runs next
// with the channel still held, whatever the outcome: its report is the first
// message on a new connection, ahead of any other thread's that waited
// meanwhile.
bool AttachToService(ClientState& client, RecordView attachRecord,
                     void (*thenReport)(ClientState& client, const ServiceChannel::Hold& hold) = nullptr);

}  // namespace vemo

#endif
