#include "standin/service/sandbox/directory_listing.h"

#include "standin/service/sandbox/name_pattern.h"

namespace vemo::service::sandbox {

std::shared_ptr<DirectoryListing> DirectoryListing::open(const SandboxRoot& root, const SandboxPath& path,
                                                         std::string pattern)
{
    std::optional<platform::SandboxListing> entries = root.list(path);
    if (!entries) return nullptr;
    return std::make_shared<DirectoryListing>(std::move(*entries), std::move(pattern));
}

std::optional<DirectoryEntry> DirectoryListing::next()
{
    std::lock_guard<std::mutex> hold(lock_);
    const std::optional<platform::ListedEntry> entry =
        entries_.Next([this](std::string_view name) { return MatchesPattern(pattern_, name); });
    if (!entry) return std::nullopt;
    DirectoryEntry found;
    found.name = entry->name;
    if (entry->kind == platform::EntryKind::kDirectory) {
        found.attributes = VEMO_IO_ATTRIBUTE_DIRECTORY;
    } else if (entry->kind == platform::EntryKind::kFile) {
        found.size = static_cast<std::uint64_t>(entry->size);
    }
    return found;
}

}  // namespace vemo::service::sandbox
