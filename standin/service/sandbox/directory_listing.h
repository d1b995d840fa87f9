// One directory search that a component started: the directory's entries,
// read one per request, and the pattern their names must match.
#ifndef VEMO_SERVICE_SANDBOX_DIRECTORY_LISTING_H
#define VEMO_SERVICE_SANDBOX_DIRECTORY_LISTING_H

#include "include/vemo_client.h"
#include "standin/platform/sandbox_files.h"
#include "standin/service/sandbox/sandbox_path.h"
#include "standin/service/sandbox/sandbox_root.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vemo::service::sandbox {

struct DirectoryEntry {
    std::string name;
    std::uint32_t attributes = VEMO_IO_ATTRIBUTE_NORMAL;  // as the component reads them
    std::uint64_t size = 0;                               // of a plain file; 0 for anything else
};

class DirectoryListing {
public:
    // Lists the directory path beneath root for the names that match
    // pattern; null when it is no directory there or cannot be read.
    static std::shared_ptr<DirectoryListing> open(const SandboxRoot& root, const SandboxPath& path,
                                                  std::string pattern);

    // The next matching entry, "." and ".." left out; none at the end. A
    // link is told as what it is, never as what it points to.
    std::optional<DirectoryEntry> next();

    DirectoryListing(platform::SandboxListing entries, std::string pattern)
        : entries_(std::move(entries)), pattern_(std::move(pattern))
    {}

private:
    std::mutex lock_;  // a listing reads one entry at a time
    platform::SandboxListing entries_;
    const std::string pattern_;
};

}  // namespace vemo::service::sandbox

#endif
