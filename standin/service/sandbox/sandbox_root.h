// The root directory as the sandbox sees it: a tree that paths from a
// component are looked up in, and the component's own values for what to
// test or open turned into the platform's. The platform keeps every lookup
// beneath the root and never follows a link out of it.
#ifndef VEMO_SERVICE_SANDBOX_SANDBOX_ROOT_H
#define VEMO_SERVICE_SANDBOX_SANDBOX_ROOT_H

#include "standin/platform/sandbox_files.h"
#include "standin/service/sandbox/file_sandbox.h"
#include "standin/service/sandbox/sandbox_path.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vemo::service::sandbox {

class SandboxRoot {
public:
    // Opens directory as the root; throws std::system_error when it is not
    // a directory that can be opened.
    SandboxRoot(const std::string& directory, PathResolution resolution);

    // Whether path is a directory beneath the root.
    bool isDirectory(const SandboxPath& path) const;

    // The entries of the directory at path; none when it is no directory
    // beneath the root or cannot be read.
    std::optional<platform::SandboxListing> list(const SandboxPath& path) const;

    // Opens or creates the plain file path; none for the root, when it is
    // refused or cannot be opened. A link as its last name is never
    // followed.
    std::optional<platform::SandboxFile> openFile(const SandboxPath& path, platform::FileAccess access,
                                                  platform::FileCreation creation) const;

    // Whether path exists (mode 0), may be written (2), read (4) or both
    // (6); false for any other mode and for a link as path's last name.
    bool access(const SandboxPath& path, std::uint32_t mode) const;

    // Creates the directory path; false when it exists, its parent cannot
    // be reached or it cannot be made.
    bool makeDirectory(const SandboxPath& path) const;

private:
    platform::SandboxTree tree_;
};

}  // namespace vemo::service::sandbox

#endif
