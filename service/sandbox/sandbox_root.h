// The root directory and every path lookup beneath it. Each lookup starts
// from the root's descriptor and either lets the kernel keep it beneath the
// root (links that stay inside are followed) or walks name by name refusing
// every link, so no link inside the root leads out of it.
#ifndef VEMO_SERVICE_SANDBOX_SANDBOX_ROOT_H
#define VEMO_SERVICE_SANDBOX_SANDBOX_ROOT_H

#include "service/sandbox/unique_fd.h"
#include "service/sandbox/file_sandbox.h"
#include "service/sandbox/sandbox_path.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vemo::service::sandbox {

class SandboxRoot {
public:
    /** Opens directory as the root; throws std::system_error when it is not
     *  a directory that can be opened. */
    SandboxRoot(const std::string& directory, PathResolution resolution);

    /** The directory at path, opened with flags (O_PATH or O_RDONLY); none,
     *  with errno set, when path is no directory beneath the root. */
    UniqueFd OpenDirectory(const SandboxPath& path, int flags) const;

    /** The directory that holds path's last name, as an O_PATH descriptor for
     *  the *at calls; none for the root or when it cannot be reached. */
    UniqueFd OpenParent(const SandboxPath& path) const;

    /** Whether path exists (mode 0), may be written (2), read (4) or both
     *  (6); false for any other mode and for a link as path's last name. */
    bool Access(const SandboxPath& path, std::uint32_t mode) const;

    /** Creates the directory path; false when it exists, its parent cannot
     *  be reached or it cannot be made. */
    bool MakeDirectory(const SandboxPath& path) const;

private:
    UniqueFd OpenWithKernel(const SandboxPath& path, int flags) const;
    UniqueFd OpenByWalking(const SandboxPath& path, int flags) const;

    UniqueFd root_;
    // Cleared for good once the kernel turns out to lack openat2.
    mutable std::atomic<bool> useKernel_;
};

}  // namespace vemo::service::sandbox

#endif
