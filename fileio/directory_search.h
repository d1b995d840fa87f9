// Listing a directory through the service, one entry per request.
#ifndef VEMO_FILEIO_DIRECTORY_SEARCH_H
#define VEMO_FILEIO_DIRECTORY_SEARCH_H

#include "transport/record_reader.h"
#include "vemo_client.h"

#include <cstdint>

namespace vemo {

// Writes attributes, size and name from a find entry record into findData,
// only the members whose fields the entry holds. 0 without a structure.
std::uint32_t ReadFindData(VemoFindData* findData, RecordView entry);

// The service's search handle with the first entry in findData; 0 on failure.
std::uint32_t SendFindFirstFile(std::uint32_t pathContext, const char* searchPath, VemoFindData* findData);
// 1 when a further entry was delivered, else 0.
std::uint32_t SendFindNextFile(std::uint32_t search, VemoFindData* findData);
std::uint32_t SendFindClose(std::uint32_t search);

}  // namespace vemo

#endif
