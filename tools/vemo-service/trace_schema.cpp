/*
 * Answers lookups of component messages and their fields from the built-in schema text. The text
 * is parsed on the first call and kept for the whole run, so the returned references and pointers
 * stay valid.
 */
#include "tools/vemo-service/trace_schema.h"

#include <regex>

namespace vemo::tools {

// The schema's text, generated from docs/vemo-service-trace.schema.json.
extern const char* const kTraceSchemaText;

const nlohmann::json& TraceSchema()
{
    static const nlohmann::json schema = nlohmann::json::parse(kTraceSchemaText);
    return schema;
}

std::vector<std::string> ComponentMessageNames()
{
    std::vector<std::string> names;
    for (const auto& [name, fields] : TraceSchema()["definitions"]["component"].items()) names.push_back(name);
    return names;
}

const nlohmann::json* ComponentMessageFields(const std::string& message)
{
    static const nlohmann::json none = {{"type", "object"}, {"properties", nlohmann::json::object()}};
    const nlohmann::json& messages = TraceSchema()["definitions"]["component"];
    if (const auto it = messages.find(message); it != messages.end()) return &*it;
    // Exactly eight uppercase hex digits: "message 0x0001000A" gets the empty field list, "message
    // 0x0001000a" gets null.
    static const std::regex byCode("message 0x[0-9A-F]{8}");
    return std::regex_match(message, byCode) ? &none : nullptr;
}

}  // namespace vemo::tools
