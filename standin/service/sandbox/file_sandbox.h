// The service's answer to a component's remote file requests, carried out
// for real inside one root directory.
//
//   FileSandbox sandbox("/srv/component-files");
//   std::vector<std::uint8_t> reply = sandbox.handle(code, request);
//   std::string line = FileSandbox::describe(code, request);  // "read file 3: 65536 bytes"
//
// Paths come from the component and are outside input. They are read
// Windows-style ('/' and '\' both separate names) and always name a place
// beneath the root:
// - a leading separator means the root itself, so "/etc/passwd" is the
//   root's etc/passwd;
// - "." is dropped and ".." takes back the name before it, as Windows does
//   with its paths; a ".." that would climb above the root refuses the path;
// - a path text must end in its one NUL: an embedded NUL or a missing one
//   refuses it;
// - symbolic links are never followed out of the root, and a file's own
//   name is never followed as a link (create, open, access).
// A refused path gets the request's failure reply; nothing else changes.
//
// Handle may be called from several threads at once.
#ifndef VEMO_SERVICE_SANDBOX_FILE_SANDBOX_H
#define VEMO_SERVICE_SANDBOX_FILE_SANDBOX_H

#include "transport/record_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vemo::service {

// How paths are resolved beneath the root.
enum class PathResolution {
    // The kernel resolves beneath the root (openat2), following links that
    // stay inside it; the walk stands in where the kernel lacks openat2.
    kKernel,
    // Name by name with no link followed at all: what older kernels get,
    // selectable so that it can be checked on any kernel.
    kWalk,
};

class FileSandbox {
public:
    // The most bytes one read may ask for; a larger count is refused.
    static constexpr std::uint32_t kMaxReadBytes = 64u * 1024 * 1024;
    // Open files and searches together; an open beyond this is refused.
    static constexpr std::size_t kMaxOpenHandles = 512;

    // Serves the directory root, which must exist; throws std::system_error
    // when it cannot be opened as a directory.
    explicit FileSandbox(const std::string& root, PathResolution resolution = PathResolution::kKernel);
    ~FileSandbox();
    FileSandbox(const FileSandbox&) = delete;
    FileSandbox& operator=(const FileSandbox&) = delete;

    // Carries out the file request with this code and returns the finished
    // reply record. Unknown codes get field 1 = 0; a request that cannot be
    // carried out gets its operation's failure reply. Throws only
    // std::bad_alloc, when not even a failure reply can be built.
    std::vector<std::uint8_t> handle(std::uint32_t code, RecordView request);

    // A short line telling what the request asks, for a trace.
    static std::string describe(std::uint32_t code, RecordView request);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vemo::service

#endif
