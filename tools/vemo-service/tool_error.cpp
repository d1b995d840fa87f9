#include "tools/vemo-service/tool_error.h"

#include "tools/vemo-service/trace.h"

#include <cstdio>

namespace vemo::tools {

void ReportToolError(const std::string& message, bool json, const std::string& traceFile, bool plain)
{
    if (plain) std::fprintf(stderr, "vemo-service: %s\n", message.c_str());
    std::FILE* out = traceFile.empty() ? stdout : std::fopen(traceFile.c_str(), "w");
    // A trace file that cannot be written is itself the error told above.
    if (out == nullptr) return;
    Trace(out, json).Service("error", message);
    if (out != stdout) std::fclose(out);
}

}  // namespace vemo::tools
