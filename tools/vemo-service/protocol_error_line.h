// The trace's line for a frame that broke the protocol on a connection to
// the service: for a component developer, the tool telling them their
// component sent something the service cannot take.
#ifndef VEMO_TOOLS_PROTOCOL_ERROR_LINE_H
#define VEMO_TOOLS_PROTOCOL_ERROR_LINE_H

#include "standin/service/service_endpoint.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vemo::tools {

// "connection 3: expected a command header, got a frame with magic
// 0x11111111 (11 11 11 11 ...)".
std::string DescribeProtocolError(const service::ServiceEndpoint::ProtocolError& error);

// The line's fields, as the trace's schema lists them.
nlohmann::json ProtocolErrorFields(const service::ServiceEndpoint::ProtocolError& error);

}  // namespace vemo::tools

#endif
