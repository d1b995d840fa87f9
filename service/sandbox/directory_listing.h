// One directory search that a component started: the open directory, read
// one entry per request, and the pattern its names must match.
#ifndef VEMO_SERVICE_SANDBOX_DIRECTORY_LISTING_H
#define VEMO_SERVICE_SANDBOX_DIRECTORY_LISTING_H

#include "service/sandbox/unique_fd.h"

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vemo::service::sandbox {

// File attributes as the component reads them.
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeNormal = 0x80;

struct DirectoryEntry {
    std::string name;
    std::uint32_t attributes = kAttributeNormal;
    std::uint64_t size = 0;  // of a plain file; 0 for anything else
};

class DirectoryListing {
public:
    /** Lists directory (a descriptor opened for reading) for the names that
     *  match pattern; null when it cannot be read. */
    static std::shared_ptr<DirectoryListing> Open(UniqueFd directory, std::string pattern);

    /** The next matching entry, "." and ".." left out; none at the end. A
     *  link is told as what it is, never as what it points to. */
    std::optional<DirectoryEntry> Next();

    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    using DirPtr = std::unique_ptr<DIR, DirCloser>;

    DirectoryListing(DirPtr dir, std::string pattern) : dir_(std::move(dir)), pattern_(std::move(pattern)) {}

private:
    std::mutex lock_;  // a directory stream reads one entry at a time
    DirPtr dir_;
    const std::string pattern_;
};

}  // namespace vemo::service::sandbox

#endif
