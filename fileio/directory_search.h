// Listing a directory through the service, one entry per request.
#ifndef VEMO_FILEIO_DIRECTORY_SEARCH_H
#define VEMO_FILEIO_DIRECTORY_SEARCH_H

#include "transport/record_reader.h"
#include "vemo_client.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vemo {

class ServiceChannel;

// One directory entry as the service gave it: only the members whose fields
// the entry held are set, and only those are given to the component.
struct FindEntry {
    std::optional<std::uint32_t> attributes;
    std::optional<std::uint32_t> sizeHigh;
    std::optional<std::uint32_t> sizeLow;
    bool hasName = false;
    // Terminated, and cut to the component's array.
    char name[sizeof(VemoFindData::fileName)] = {};
    std::size_t nameLength = 0;
};

// The first entry of a search and the service's handle for the rest.
struct FoundFirst {
    std::uint32_t search = 0;
    FindEntry entry;
};

// Reads attributes, size and name from a find entry record.
FindEntry ReadFindEntry(RecordView entry);

// The search handle and first entry; none on failure.
std::optional<FoundFirst> SendFindFirstFile(ServiceChannel& channel, std::uint32_t pathContext, const char* searchPath);
// The next entry; none on failure or when there is none.
std::optional<FindEntry> SendFindNextFile(ServiceChannel& channel, std::uint32_t search);
std::optional<std::uint32_t> SendFindClose(ServiceChannel& channel, std::uint32_t search);

}  // namespace vemo

#endif
