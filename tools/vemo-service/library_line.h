// What the client library says on the debugger channel, as the trace shows
// it: "fault" for a fault it contained, "library" for a call that failed.
#ifndef VEMO_TOOLS_LIBRARY_LINE_H
#define VEMO_TOOLS_LIBRARY_LINE_H

#include "tools/vemo-service/message_description.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vemo::tools {

// The trace line for one line of the channel, or none for a line that is
// not the library's.
std::optional<Description> DescribeLibraryLine(const std::string& line);

// The usual name of a Windows exception code ("access violation"), or
// empty for one without.
std::string ExceptionName(std::uint32_t code);

}  // namespace vemo::tools

#endif
