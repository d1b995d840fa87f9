/*
 * Resolves paths against one descriptor of the root, held for the object's life. OpenDirectory is
 * the shared lookup: it asks openat2 first if so configured and walks the names itself when the
 * kernel lacks that call. Access and MakeDirectory reach the parent directory through it and then
 * apply an *at call to the last name alone, so the directories on the way are not resolved a
 * second time.
 */
#include "service/sandbox/sandbox_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vemo::service::sandbox {

namespace {

// A rename elsewhere in the tree can make openat2 ask for a retry; a few
// are enough, and the request fails after them rather than spin.
constexpr int kKernelAttempts = 4;

}  // namespace

SandboxRoot::SandboxRoot(const std::string& directory, PathResolution resolution)
    : root_(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      useKernel_(resolution == PathResolution::kKernel)
{
    if (!root_.Valid()) throw std::system_error(errno, std::generic_category(), "sandbox root " + directory);
}

UniqueFd SandboxRoot::OpenDirectory(const SandboxPath& path, int flags) const
{
    if (useKernel_.load(std::memory_order_relaxed)) {
        UniqueFd fd = OpenWithKernel(path, flags);
        // Only ENOSYS leads on to walking. Any other error, such as a path that leaves the root,
        // is the final answer and stays in errno.
        if (fd.Valid() || errno != ENOSYS) return fd;
        // Relaxed order is enough, as the flag guards no other data: a thread that still reads
        // true gets ENOSYS itself and clears it again.
        useKernel_.store(false, std::memory_order_relaxed);
    }
    return OpenByWalking(path, flags);
}

UniqueFd SandboxRoot::OpenParent(const SandboxPath& path) const
{
    // The root has no last name. Refusing it here is what lets MakeDirectory use names.back() once
    // the parent is valid.
    if (path.IsRoot()) {
        errno = EINVAL;
        return UniqueFd();
    }
    return OpenDirectory(path.Parent(), O_PATH);
}

UniqueFd SandboxRoot::OpenWithKernel(const SandboxPath& path, int flags) const
{
    // openat2 rejects an empty path, so the root is asked for as ".".
    const std::string text = path.IsRoot() ? std::string(".") : path.Text();
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < kKernelAttempts; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root_.Get(), text.c_str(), &how, sizeof how);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        if (errno != EAGAIN) break;
    }
    return UniqueFd();
}

UniqueFd SandboxRoot::OpenByWalking(const SandboxPath& path, int flags) const
{
    // Without names the loop below would open nothing and return an invalid descriptor.
    if (path.IsRoot()) return UniqueFd(::openat(root_.Get(), ".", flags | O_DIRECTORY | O_CLOEXEC));
    UniqueFd current;
    int at = root_.Get();
    for (std::size_t i = 0; i < path.names.size(); ++i) {
        // Directories on the way are only passed through; the last one is
        // opened as asked. O_DIRECTORY with O_NOFOLLOW refuses a link, even
        // with O_PATH.
        const int mode = i + 1 == path.names.size() ? flags : O_PATH;
        UniqueFd next(::openat(at, path.names[i].c_str(), mode | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) return UniqueFd();
        // The assignment closes the previous directory, which had to stay open until next was
        // opened relative to it. at only borrows the descriptor, so it is set again right after.
        current = std::move(next);
        at = current.Get();
    }
    return current;
}

bool SandboxRoot::Access(const SandboxPath& path, std::uint32_t mode) const
{
    int wanted = 0;
    switch (mode) {
        case 0: wanted = F_OK; break;
        case 2: wanted = W_OK; break;
        case 4: wanted = R_OK; break;
        case 6: wanted = R_OK | W_OK; break;
        default: return false;
    }
    if (path.IsRoot()) return ::faccessat(root_.Get(), ".", wanted, AT_EACCESS) == 0;
    const UniqueFd parent = OpenParent(path);
    if (!parent.Valid()) return false;
    const char* name = path.names.back().c_str();
    struct stat st {};
    // Links are refused here because the check below does not follow them and would answer for the
    // link itself.
    if (::fstatat(parent.Get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return false;
    // AT_EACCESS tests the effective ids, which a real open uses; the default is the real ids.
    return ::faccessat(parent.Get(), name, wanted, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool SandboxRoot::MakeDirectory(const SandboxPath& path) const
{
    const UniqueFd parent = OpenParent(path);
    if (!parent.Valid()) return false;
    // An existing last name, even a dangling link, makes mkdirat fail with EEXIST. The process
    // umask narrows 0777.
    return ::mkdirat(parent.Get(), path.names.back().c_str(), 0777) == 0;
}

}  // namespace vemo::service::sandbox
