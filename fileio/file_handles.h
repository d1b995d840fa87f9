// Files the service opens for the component, known by the service's handle.
#ifndef VEMO_FILEIO_FILE_HANDLES_H
#define VEMO_FILEIO_FILE_HANDLES_H

#include <cstdint>

namespace vemo {

std::uint32_t SendCreateFile(std::uint32_t pathContext, const char* path, std::uint32_t desiredAccess,
                             std::uint32_t shareMode, std::uint32_t creationDisposition,
                             std::uint32_t flagsAndAttributes);
std::uint32_t SendGetFileSize(std::uint32_t file);
std::uint32_t SendSetFilePointer(std::uint32_t file, std::int32_t distance, std::uint32_t moveMethod);
// Copies at most count bytes of the reply's data into buffer.
std::uint32_t SendReadFile(std::uint32_t file, void* buffer, std::uint32_t count, std::uint32_t* bytesRead);
std::uint32_t SendWriteFile(std::uint32_t file, const void* data, std::uint32_t count, std::uint32_t* bytesWritten);
std::uint32_t SendCloseHandle(std::uint32_t file);

}  // namespace vemo

#endif
