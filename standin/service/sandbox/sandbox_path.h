// Path texts from a component turned into plain names beneath the root.
// Text work only: nothing here looks at the file system.
#ifndef VEMO_SERVICE_SANDBOX_SANDBOX_PATH_H
#define VEMO_SERVICE_SANDBOX_SANDBOX_PATH_H

#include "transport/record_reader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::service::sandbox {

// Longest path text taken, without its NUL: the kernel's own limit.
constexpr std::size_t kMaxPathText = 4095;

// A place beneath the root as its names, outermost first. No name is empty,
// "." or "..", and none holds a separator or a NUL. No names: the root.
struct SandboxPath {
    std::vector<std::string> names;

    bool isRoot() const { return names.empty(); }
    // The names joined by '/'; empty for the root.
    std::string text() const;
    // The path without its last name; the root for the root.
    SandboxPath parent() const;
};

// The text of a path field: its bytes before the NUL, when the NUL is the
// field's last byte and its only one and the text is not too long.
std::optional<std::string_view> PathText(Field field);

// The place a path text names beneath the root, or none when it would
// climb above it.
std::optional<SandboxPath> ParsePath(std::string_view text);

// A search: the directory to list and the pattern its names must match.
struct SearchPath {
    SandboxPath directory;
    std::string pattern;
};

// A search path split at its last separator; a bare pattern lists the
// root. None for an empty pattern or a directory above the root.
std::optional<SearchPath> ParseSearchPath(std::string_view text);

}  // namespace vemo::service::sandbox

#endif
