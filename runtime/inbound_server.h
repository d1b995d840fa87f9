// The worker thread: accepts the service's connections one at a time and
// carries out the commands that arrive on them.
#ifndef VEMO_RUNTIME_INBOUND_SERVER_H
#define VEMO_RUNTIME_INBOUND_SERVER_H

#include <cstdint>

namespace vemo {

// Body of the worker thread; runs until stopFlag is set.
void InboundServerThread();

// Serves one inbound connection until the service closes it or a stop is
// asked, then closes it and tells the component.
void ServeConnection(std::uint32_t connection);

// True for a header whose third word is 0 and whose code is the probe (0)
// or a command code; false without a header.
bool IsAcceptableCommand(const std::uint8_t* header);

}  // namespace vemo

#endif
