// What answers a component's file requests (codes 24 to 58). The stand-in
// knows no files of its own; a handler with a real sandbox is plugged in
// where one is wanted.
#ifndef VEMO_SERVICE_FILE_REQUEST_HANDLER_H
#define VEMO_SERVICE_FILE_REQUEST_HANDLER_H

#include "standin/service/received_message.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vemo::service {

// Returns the reply record for a request, or none to send no reply. Runs on
// the thread of the connection the request came on.
using FileRequestHandler = std::function<std::optional<std::vector<std::uint8_t>>(const ReceivedMessage&)>;

// The handler that refuses every request: a reply with field 1 = 0.
FileRequestHandler RefusingFileRequestHandler();

}  // namespace vemo::service

#endif
