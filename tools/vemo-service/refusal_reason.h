// Why the file sandbox refused a request, told after the fact for the
// trace: the sandbox itself only answers with its failure reply.
#ifndef VEMO_TOOLS_REFUSAL_REASON_H
#define VEMO_TOOLS_REFUSAL_REASON_H

#include "transport/record_reader.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vemo::tools {

// A short reason ("outside the root", "not found", "a link", ...) for a
// failed path request, looking at the path text and at what lies beneath
// root now; empty when no reason can be told from outside.
std::string RefusalReason(const std::filesystem::path& root, std::uint32_t code, RecordView request);

}  // namespace vemo::tools

#endif
