// One file that a component opened: the open file and what the component
// may do with it. Access, creation and move values are the component's
// own, VEMO_IO_* of the public header.
#ifndef VEMO_SERVICE_SANDBOX_OPEN_FILE_H
#define VEMO_SERVICE_SANDBOX_OPEN_FILE_H

#include "standin/platform/sandbox_files.h"
#include "standin/service/sandbox/sandbox_path.h"
#include "standin/service/sandbox/sandbox_root.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vemo::service::sandbox {

class OpenFile {
public:
    // Opens or creates the plain file path beneath root as the desired
    // access and creation disposition ask; null when refused. A link as
    // its last name is never followed, and only plain files are opened.
    static std::shared_ptr<OpenFile> open(const SandboxRoot& root, const SandboxPath& path, std::uint32_t desiredAccess,
                                          std::uint32_t disposition);

    // Up to count bytes from the file position on (fewer at the end, none
    // past it); none on error or without read access.
    std::optional<std::vector<std::uint8_t>> read(std::uint32_t count);

    // Writes count bytes at the file position; the number written, or none
    // on error or without write access.
    std::optional<std::uint32_t> write(const std::uint8_t* data, std::uint32_t count);

    // Moves the file position by distance from the start, the position or
    // the end; the new position, or none (position unchanged) when it
    // would fall before the start or past what 32 bits can tell.
    std::optional<std::uint32_t> seek(std::int32_t distance, std::uint32_t method);

    // The file's size; none when it is not below 0xFFFFFFFF.
    std::optional<std::uint32_t> size() const;

    OpenFile(platform::SandboxFile file, bool canRead, bool canWrite)
        : file_(std::move(file)), canRead_(canRead), canWrite_(canWrite)
    {}

private:
    platform::SandboxFile file_;
    const bool canRead_;
    const bool canWrite_;
    // Reads, writes and seeks on one handle each see the position whole.
    std::mutex positionLock_;
};

}  // namespace vemo::service::sandbox

#endif
