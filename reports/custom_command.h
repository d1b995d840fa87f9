// Custom commands: a named request that the service answers with a reply.
#ifndef VEMO_REPORTS_CUSTOM_COMMAND_H
#define VEMO_REPORTS_CUSTOM_COMMAND_H

#include "transport/exchange_result.h"
#include "transport/record_reader.h"

#include <cstdint>

namespace vemo {

class ServiceChannel;

// Sends command name with its data on channel and waits for the reply until
// it comes, the exchange fails, or stopRequested() says the component is
// being stopped; after a stop nothing is sent. kOk when a reply came; it is
// in reply. name is the library's copy and must not be empty; data is the
// component's memory, copied once into the request.
ExchangeResult SendCustomCommand(ServiceChannel& channel, bool (*stopRequested)(), const char* name, const void* data,
                                 std::uint32_t size, OwnedRecord& reply);

// The reply's data field, which goes to the component; none when the reply
// holds none or an empty one.
Field CustomReplyData(const OwnedRecord& reply);

}  // namespace vemo

#endif
