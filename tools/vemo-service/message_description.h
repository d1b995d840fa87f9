// What a message from a component means, for a person and for a script.
#ifndef VEMO_TOOLS_MESSAGE_DESCRIPTION_H
#define VEMO_TOOLS_MESSAGE_DESCRIPTION_H

#include "standin/service/received_message.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vemo::tools {

struct Description {
    std::string name;                                  // "status", "alert", "read file", ...
    std::string text;                                  // the fields by meaning, for a person
    nlohmann::json fields = nlohmann::json::object();  // the same, for a script
};

// Describes a message from the component's connection to the service.
Description Describe(const service::ReceivedMessage& message);

// Describes the reply the service sent to a file request.
std::string DescribeFileReply(std::uint32_t code, const service::DecodedRecord& reply, nlohmann::json& fields);

// The name of a message code, also for codes nobody knows.
std::string MessageName(std::uint32_t code);

// Text quoted for a trace line: escapes quotes, backslashes and control
// characters, and cuts it after limit characters.
std::string Quoted(const std::string& text, std::size_t limit = 200);

// How a component answered one of the service's commands, by the
// exchange's result: "accepted", "refused", "failed" or "timed out".
std::string ExchangeName(std::uint32_t result);

// 0x-prefixed, eight hex digits.
std::string Hex(std::uint32_t value);

}  // namespace vemo::tools

#endif
