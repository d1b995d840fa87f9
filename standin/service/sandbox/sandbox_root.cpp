#include "standin/service/sandbox/sandbox_root.h"

#include "include/vemo_client.h"

#include <system_error>

namespace vemo::service::sandbox {

namespace {

// Called from the constructor's initializer list, so a directory that cannot be opened throws
// there and no SandboxRoot exists without a tree.
platform::SandboxTree OpenTree(const std::string& directory, PathResolution resolution)
{
    // Any resolution other than kKernel gets the stricter policy.
    const platform::LinkPolicy links = resolution == PathResolution::kKernel ? platform::LinkPolicy::kFollowWithinRoot
                                                                             : platform::LinkPolicy::kFollowNone;
    std::error_code error;
    std::optional<platform::SandboxTree> tree = platform::SandboxTree::Open(directory, links, error);
    if (!tree) throw std::system_error(error, "sandbox root " + directory);
    return std::move(*tree);
}

}  // namespace

SandboxRoot::SandboxRoot(const std::string& directory, PathResolution resolution)
    : tree_(OpenTree(directory, resolution))
{}

bool SandboxRoot::isDirectory(const SandboxPath& path) const { return tree_.IsDirectory(path.names); }

std::optional<platform::SandboxListing> SandboxRoot::list(const SandboxPath& path) const
{
    return tree_.List(path.names);
}

std::optional<platform::SandboxFile> SandboxRoot::openFile(const SandboxPath& path, platform::FileAccess access,
                                                           platform::FileCreation creation) const
{
    // The root is a directory, so it can never be the plain file asked for.
    if (path.isRoot()) return std::nullopt;
    return tree_.OpenFile(path.names, access, creation);
}

bool SandboxRoot::access(const SandboxPath& path, std::uint32_t mode) const
{
    platform::AccessCheck check = platform::AccessCheck::kExists;
    switch (mode) {
    case VEMO_IO_ACCESS_EXISTS: check = platform::AccessCheck::kExists; break;
    case VEMO_IO_ACCESS_WRITE: check = platform::AccessCheck::kWrite; break;
    case VEMO_IO_ACCESS_READ: check = platform::AccessCheck::kRead; break;
    case VEMO_IO_ACCESS_READ_WRITE: check = platform::AccessCheck::kReadWrite; break;
    default: return false;
    }
    return tree_.Access(path.names, check);
}

bool SandboxRoot::makeDirectory(const SandboxPath& path) const
{
    // The root exists already, so there is nothing to create.
    if (path.isRoot()) return false;
    return tree_.MakeDirectory(path.names);
}

}  // namespace vemo::service::sandbox
