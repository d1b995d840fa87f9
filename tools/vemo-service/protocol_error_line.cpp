#include "tools/vemo-service/protocol_error_line.h"

#include <cstdio>

namespace vemo::tools {

namespace {

std::string HexBytes(const service::ServiceEndpoint::ProtocolError& error)
{
    std::string text;
    for (std::uint32_t i = 0; i < error.received && i < error.frame.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), "%02X", error.frame[i]);
        if (!text.empty()) text += ' ';
        text += byte;
    }
    return text;
}

}  // namespace

std::string DescribeProtocolError(const service::ServiceEndpoint::ProtocolError& error)
{
    std::string text = "connection " + std::to_string(error.connection) + ": expected " + error.expected + ", got " +
                       error.text;
    if (error.received > 0) text += " (" + HexBytes(error) + ")";
    return text + "; connection closed";
}

nlohmann::json ProtocolErrorFields(const service::ServiceEndpoint::ProtocolError& error)
{
    nlohmann::json fields = {
        {"connection", error.connection}, {"expected", error.expected}, {"received", error.received}};
    if (error.received > 0) fields["frame"] = HexBytes(error);
    return fields;
}

}  // namespace vemo::tools
