/*
 * Walks an open directory stream and returns one entry per call, with its kind and, for a plain
 * file, its size.
 */
#include "standin/platform/posix/sandbox_listing_state.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vemo::platform {

// The listing owns the state and thus the stream. Moving hands both over, so Next must not be
// called on a moved-from listing.
SandboxListing::SandboxListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
SandboxListing::SandboxListing(SandboxListing&& other) noexcept = default;
SandboxListing& SandboxListing::operator=(SandboxListing&& other) noexcept = default;
SandboxListing::~SandboxListing() = default;

std::optional<ListedEntry> SandboxListing::Next(const std::function<bool(std::string_view name)>& wanted)
{
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(state_->dir);
        // A read error ends the listing just as the last entry does.
        if (entry == nullptr) return std::nullopt;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Asked before the file status is fetched, so unwanted names cost no further system call.
        if (!wanted(name)) continue;
        struct stat st {};
        // An entry removed since it was read is simply not listed.
        if (::fstatat(::dirfd(state_->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ListedEntry found;
        found.name = name;
        // The status was taken without following links, so a link is reported as itself, even one
        // to a directory.
        if (S_ISLNK(st.st_mode)) {
            found.kind = EntryKind::kLink;
        } else if (S_ISDIR(st.st_mode)) {
            found.kind = EntryKind::kDirectory;
        } else if (S_ISREG(st.st_mode)) {
            found.kind = EntryKind::kFile;
            found.size = static_cast<std::int64_t>(st.st_size);
        }
        return found;
    }
}

}  // namespace vemo::platform
