// Custom commands: a named request that the service answers with a reply.
#ifndef VEMO_REPORTS_CUSTOM_COMMAND_H
#define VEMO_REPORTS_CUSTOM_COMMAND_H

#include "transport/exchange_result.h"

#include <cstdint>

namespace vemo {

// Sends command name with its data and waits for the reply until it comes,
// the exchange fails, or a stop is asked; after a stop nothing is sent. A
// non-empty reply field is handed over in a block from the component's
// allocator. kOk when a reply came and was handed over. name is the
// library's copy; data, reply and replySize are the component's memory.
ExchangeResult SendCustomCommand(const char* name, const void* data, std::uint32_t size, void** reply,
                                 std::uint32_t* replySize);

}  // namespace vemo

#endif
