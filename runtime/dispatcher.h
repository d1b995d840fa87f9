// Carrying out one command from the service and calling the component's
// callback for it.
#ifndef VEMO_RUNTIME_DISPATCHER_H
#define VEMO_RUNTIME_DISPATCHER_H

#include "transport/record_reader.h"

#include <cstdint>

namespace vemo {

class ClientState;

// Does the library's share of command code and calls the callback of its
// kind with connection and the command's data (null when none came). True
// when it was carried out: one of the eight command codes, handled without
// a failure.
bool DispatchCommand(ClientState& client, std::uint32_t connection, std::uint32_t code, const OwnedRecord& data);

// Sends the status reply with the current status on connection.
void SendStatusReply(const ClientState& client, std::uint32_t connection);

}  // namespace vemo

#endif
