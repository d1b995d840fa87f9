// The tool's own errors (bad options, a bad script, an unwritable report):
// told in plain text on standard error and as an `error` line of the trace,
// so that a script reading the trace tells them from a component that exits
// with the same status.
#ifndef VEMO_TOOLS_TOOL_ERROR_H
#define VEMO_TOOLS_TOOL_ERROR_H

#include <string>

namespace vemo::tools {

// Writes "vemo-service: MESSAGE" to standard error (unless plain is false:
// told there already), and the error line to the trace file when one is
// named, else to standard output; as JSON when json is set.
void ReportToolError(const std::string& message, bool json, const std::string& traceFile, bool plain = true);

}  // namespace vemo::tools

#endif
