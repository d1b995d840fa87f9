// The JSON Schema of the --json trace, shipped beside the manual page and
// built into the tool: the one list of messages and of the fields each
// carries, which test scripts are checked against too.
#ifndef VEMO_TOOLS_TRACE_SCHEMA_H
#define VEMO_TOOLS_TRACE_SCHEMA_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vemo::tools {

// The whole schema.
const nlohmann::json& TraceSchema();

// The names of the messages a component sends, as the trace names them.
std::vector<std::string> ComponentMessageNames();

// The schema of one component message's fields ("properties" maps each
// field's name to its type), or null for a name that is none; a message
// named by its code ("message 0xFF110099") has no fields.
const nlohmann::json* ComponentMessageFields(const std::string& message);

}  // namespace vemo::tools

#endif
