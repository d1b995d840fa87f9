#include "standin/platform/posix/native_handle.h"
#include "standin/platform/posix/sandbox_listing_state.h"
#include "standin/platform/sandbox_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vemo::platform {

namespace {

// A rename elsewhere in the tree can make openat2 ask for a retry; a few
// are enough, and the request fails after them rather than spin.
constexpr int kKernelAttempts = 4;

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && std::memchr(name.data(), 0, name.size()) == nullptr;
}

bool AllPlainNames(TreePath path)
{
    for (const std::string& name : path) {
        if (!IsPlainName(name)) return false;
    }
    return true;
}

}  // namespace

// The root's descriptor and every lookup beneath it. Each lookup starts from
// the root and either lets the kernel keep it beneath the root (links that
// stay inside are followed) or walks name by name refusing every link.
// Names are checked by the callers.
struct SandboxTree::State {
    State(SystemHandle opened, bool kernel) : root(std::move(opened)), useKernel(kernel) {}

    // The directory at path, opened with flags (O_PATH or O_RDONLY); none
    // when path is no directory beneath the root.
    SystemHandle OpenDirectory(TreePath path, int flags)
    {
        if (useKernel.load(std::memory_order_relaxed)) {
            SystemHandle fd = OpenWithKernel(path, flags);
            if (fd.Valid() || errno != ENOSYS) return fd;
            useKernel.store(false, std::memory_order_relaxed);
        }
        return OpenByWalking(path, flags);
    }

    // The directory that holds path's last name, as an O_PATH descriptor for
    // the *at calls; none for the root or when it cannot be reached.
    SystemHandle OpenParent(TreePath path)
    {
        if (path.empty()) return SystemHandle();
        return OpenDirectory(path.first(path.size() - 1), O_PATH);
    }

    SystemHandle OpenWithKernel(TreePath path, int flags) const
    {
        std::string text = path.empty() ? std::string(".") : path.front();
        for (std::size_t i = 1; i < path.size(); ++i) {
            text += '/';
            text += path[i];
        }
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt < kKernelAttempts; ++attempt) {
            const long fd = ::syscall(SYS_openat2, Descriptor(root), text.c_str(), &how, sizeof how);
            if (fd >= 0) return SystemHandle(fd);
            if (errno != EAGAIN) break;
        }
        return SystemHandle();
    }

    SystemHandle OpenByWalking(TreePath path, int flags) const
    {
        if (path.empty()) return SystemHandle(::openat(Descriptor(root), ".", flags | O_DIRECTORY | O_CLOEXEC));
        SystemHandle current;
        int at = Descriptor(root);
        for (std::size_t i = 0; i < path.size(); ++i) {
            // Directories on the way are only passed through; the last one is
            // opened as asked. O_DIRECTORY with O_NOFOLLOW refuses a link,
            // even with O_PATH.
            const int mode = i + 1 == path.size() ? flags : O_PATH;
            SystemHandle next(::openat(at, path[i].c_str(), mode | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.Valid()) return SystemHandle();
            current = std::move(next);
            at = Descriptor(current);
        }
        return current;
    }

    const SystemHandle root;
    // Cleared for good once the kernel turns out to lack openat2.
    std::atomic<bool> useKernel;
};

SandboxTree::SandboxTree(std::unique_ptr<State> state) : state_(std::move(state)) {}
SandboxTree::SandboxTree(SandboxTree&& other) noexcept = default;
SandboxTree& SandboxTree::operator=(SandboxTree&& other) noexcept = default;
SandboxTree::~SandboxTree() = default;

std::optional<SandboxTree> SandboxTree::Open(const std::string& directory, LinkPolicy links, std::error_code& error)
{
    SystemHandle root(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    return SandboxTree(std::make_unique<State>(std::move(root), links == LinkPolicy::kFollowWithinRoot));
}

bool SandboxTree::IsDirectory(TreePath path) const
{
    return AllPlainNames(path) && state_->OpenDirectory(path, O_PATH).Valid();
}

std::optional<SandboxListing> SandboxTree::List(TreePath path) const
{
    if (!AllPlainNames(path)) return std::nullopt;
    // Made first, so that nothing can fail between opening the stream and
    // handing it to its owner.
    auto listing = std::make_unique<SandboxListing::State>();
    SystemHandle directory = state_->OpenDirectory(path, O_RDONLY);
    if (!directory.Valid()) return std::nullopt;
    listing->dir = ::fdopendir(Descriptor(directory));
    if (listing->dir == nullptr) return std::nullopt;
    // The stream owns the descriptor from here on.
    (void)directory.Release();
    return SandboxListing(std::move(listing));
}

std::optional<SandboxFile> SandboxTree::OpenFile(TreePath path, FileAccess access, FileCreation creation) const
{
    if (path.empty() || !AllPlainNames(path)) return std::nullopt;
    int flags = access.write ? (access.read ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (creation) {
    case FileCreation::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileCreation::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case FileCreation::kOpenExisting: break;
    case FileCreation::kOpenAlways: flags |= O_CREAT; break;
    case FileCreation::kTruncateExisting: flags |= O_TRUNC; break;
    default: return std::nullopt;
    }
    const SystemHandle parent = state_->OpenParent(path);
    if (!parent.Valid()) return std::nullopt;
    // Non-blocking, so that a FIFO in the tree cannot stall the server in
    // open(); anything but a plain file is then refused.
    SystemHandle fd(
        ::openat(Descriptor(parent), path.back().c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.Valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(Descriptor(fd), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int status = ::fcntl(Descriptor(fd), F_GETFL);
    if (status == -1 || ::fcntl(Descriptor(fd), F_SETFL, status & ~O_NONBLOCK) == -1) return std::nullopt;
    return SandboxFile(std::move(fd));
}

bool SandboxTree::Access(TreePath path, AccessCheck check) const
{
    int wanted = F_OK;
    switch (check) {
    case AccessCheck::kExists: wanted = F_OK; break;
    case AccessCheck::kRead: wanted = R_OK; break;
    case AccessCheck::kWrite: wanted = W_OK; break;
    case AccessCheck::kReadWrite: wanted = R_OK | W_OK; break;
    default: return false;
    }
    if (!AllPlainNames(path)) return false;
    if (path.empty()) return ::faccessat(Descriptor(state_->root), ".", wanted, AT_EACCESS) == 0;
    const SystemHandle parent = state_->OpenParent(path);
    if (!parent.Valid()) return false;
    const char* name = path.back().c_str();
    struct stat st {};
    if (::fstatat(Descriptor(parent), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return false;
    return ::faccessat(Descriptor(parent), name, wanted, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool SandboxTree::MakeDirectory(TreePath path) const
{
    if (path.empty() || !AllPlainNames(path)) return false;
    const SystemHandle parent = state_->OpenParent(path);
    if (!parent.Valid()) return false;
    return ::mkdirat(Descriptor(parent), path.back().c_str(), 0777) == 0;
}

}  // namespace vemo::platform
