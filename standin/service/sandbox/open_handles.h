// The handles the server gives out for open files and searches, shared by
// every connection.
//
// Files and searches draw from one counter that moves on, so a handle of one
// kind is never taken for the other and one just closed is not given out
// again soon. Handles are never 0 or 0xFFFFFFFF, the replies' "none" values.
// Entries are shared: a handle closed while another request is still using
// it keeps its file open until that request is done.
#ifndef VEMO_SERVICE_SANDBOX_OPEN_HANDLES_H
#define VEMO_SERVICE_SANDBOX_OPEN_HANDLES_H

#include "standin/service/sandbox/directory_listing.h"
#include "standin/service/sandbox/open_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>

namespace vemo::service::sandbox {

class OpenHandles {
public:
    // A table that holds at most limit entries.
    explicit OpenHandles(std::size_t limit) : limit_(limit) {}

    // Registers an open file; its handle, or 0 when the table is full.
    std::uint32_t addFile(std::shared_ptr<OpenFile> file);

    // Registers a search; its handle, or 0 when the table is full.
    std::uint32_t addSearch(std::shared_ptr<DirectoryListing> search);

    // The file under handle, or null.
    std::shared_ptr<OpenFile> findFile(std::uint32_t handle) const;

    // The search under handle, or null.
    std::shared_ptr<DirectoryListing> findSearch(std::uint32_t handle) const;

    // Forgets the file under handle; false when there is none.
    bool closeFile(std::uint32_t handle);

    // Forgets the search under handle; false when there is none.
    bool closeSearch(std::uint32_t handle);

private:
    using Entry = std::variant<std::shared_ptr<OpenFile>, std::shared_ptr<DirectoryListing>>;

    std::uint32_t add(Entry entry);
    template <typename T>
    std::shared_ptr<T> find(std::uint32_t handle) const;
    template <typename T>
    bool close(std::uint32_t handle);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::uint32_t lastIssued_ = 0;
    std::unordered_map<std::uint32_t, Entry> entries_;
};

}  // namespace vemo::service::sandbox

#endif
