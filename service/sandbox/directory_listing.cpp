/*
 * Reads a directory stream one matching entry at a time. Open turns a descriptor into a stream
 * owned by the listing, and each Next goes on where the last one stopped, so entries come in the
 * stream's own order, unsorted.
 */
#include "service/sandbox/directory_listing.h"

#include "service/sandbox/name_pattern.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vemo::service::sandbox {

std::shared_ptr<DirectoryListing> DirectoryListing::Open(UniqueFd directory, std::string pattern)
{
    if (!directory.Valid()) return nullptr;
    DirPtr dir(::fdopendir(directory.Get()));
    // A failed fdopendir does not take the descriptor, so directory still owns it and closes it on
    // return.
    if (!dir) return nullptr;
    // The stream owns the descriptor from here on.
    (void)directory.Release();
    return std::make_shared<DirectoryListing>(std::move(dir), std::move(pattern));
}

std::optional<DirectoryEntry> DirectoryListing::Next()
{
    std::lock_guard<std::mutex> hold(lock_);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir_.get());
        if (entry == nullptr) return std::nullopt;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!MatchesPattern(pattern_, name)) continue;
        struct stat st {};
        // An entry removed since it was read is simply not listed.
        if (::fstatat(::dirfd(dir_.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        DirectoryEntry found;
        found.name = name;
        // Links, FIFOs and other special files match neither branch and keep the defaults,
        // kAttributeNormal and size 0.
        if (S_ISDIR(st.st_mode)) {
            found.attributes = kAttributeDirectory;
        } else if (S_ISREG(st.st_mode)) {
            found.size = static_cast<std::uint64_t>(st.st_size);
        }
        return found;
    }
}

}  // namespace vemo::service::sandbox
