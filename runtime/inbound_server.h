// The worker thread: accepts the service's connections one at a time and
// carries out the commands that arrive on them.
#ifndef VEMO_RUNTIME_INBOUND_SERVER_H
#define VEMO_RUNTIME_INBOUND_SERVER_H

#include <cstdint>

namespace vemo {

// Waits for a connection and for the next command header are this short, so
// a stop is noticed within about a second.
constexpr std::uint32_t kInboundWaitMs = 1000;
// Acknowledgements, command data and replies on an inbound connection.
constexpr std::uint32_t kInboundTimeoutMs = 30000;

// Body of the worker thread; runs until stopFlag is set.
void InboundServerThread();

// Serves one inbound connection until the service closes it or a stop is
// asked, then closes it and tells the component.
void ServeConnection(std::uint32_t connection);

}  // namespace vemo

#endif
