// Files the service opens for the component, known by the service's handle.
// Each gives the service's result, or none when the request failed.
#ifndef VEMO_FILEIO_FILE_HANDLES_H
#define VEMO_FILEIO_FILE_HANDLES_H

#include "transport/record_reader.h"

#include <cstdint>
#include <optional>

namespace vemo {

class ServiceChannel;

// A read's reply, kept whole until its data has been copied out; the reply
// then goes back with RecycleReply.
struct FileRead {
    std::uint32_t result = 0;
    OwnedRecord reply;
    // The bytes to give the caller, inside reply: never more than were asked
    // for. received is how many the reply held.
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t received = 0;
};

// A write's result and, when the reply said, how many bytes were written.
struct FileWrite {
    std::uint32_t result = 0;
    std::optional<std::uint32_t> written;
};

std::optional<std::uint32_t> SendCreateFile(ServiceChannel& channel, std::uint32_t pathContext, const char* path,
                                            std::uint32_t desiredAccess, std::uint32_t shareMode,
                                            std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes);
std::optional<std::uint32_t> SendGetFileSize(ServiceChannel& channel, std::uint32_t file);
std::optional<std::uint32_t> SendSetFilePointer(ServiceChannel& channel, std::uint32_t file, std::int32_t distance,
                                                std::uint32_t moveMethod);
// A read of at most count bytes; none also for a result of 0 or a reply
// without data.
std::optional<FileRead> SendReadFile(ServiceChannel& channel, std::uint32_t file, std::uint32_t count);
// data is the component's memory, copied once into the request.
std::optional<FileWrite> SendWriteFile(ServiceChannel& channel, std::uint32_t file, const void* data,
                                       std::uint32_t count);
std::optional<std::uint32_t> SendCloseHandle(ServiceChannel& channel, std::uint32_t file);

}  // namespace vemo

#endif
