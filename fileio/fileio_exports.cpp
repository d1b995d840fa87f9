// Remote file access exports. The component's paths are copied here, before
// any record is built from them, and its out-parameters are written here,
// once the reply has been read whole; on failure they stay untouched.
#include "fileio/directory_search.h"
#include "fileio/file_handles.h"
#include "fileio/file_request.h"
#include "fileio/path_requests.h"
#include "runtime/client_state.h"
#include "runtime/component_input.h"
#include "runtime/export_guard.h"
#include "transport/foreign_edge.h"

#include <optional>

using namespace vemo;

namespace {

// The service's result, or the export's failure value.
uint32_t Result(std::optional<uint32_t> result, uint32_t failure) { return result.value_or(failure); }

// Runs send with the library's copy of path and gives its result, or failure
// when the path could not be read or send gave none.
template <typename Send>
uint32_t WithPath(const char* path, uint32_t failure, Send&& send)
{
    ComponentText copy;
    return copy.read(path) ? Result(send(copy.get()), failure) : failure;
}

// Writes the entry's word into the component's place, when the entry has
// one; false when the place could not be written.
bool WriteWord(const std::optional<uint32_t>& word, uint32_t* place)
{
    return !word || WriteComponentValue(place, *word);
}

// Gives the component the members the entry holds.
bool WriteFindData(VemoFindData* findData, const FindEntry& entry)
{
    if (findData == nullptr) return false;
    if (!WriteWord(entry.attributes, &findData->fileAttributes) ||
        !WriteWord(entry.sizeHigh, &findData->fileSizeHigh) || !WriteWord(entry.sizeLow, &findData->fileSizeLow)) {
        return false;
    }
    return !entry.hasName || WriteComponentMemory(findData->fileName, entry.name, entry.nameLength + 1);
}

// Gives the component the bytes read and their count.
uint32_t HandOverRead(const FileRead& read, void* buffer, uint32_t* bytesRead)
{
    if (read.received > 0 && buffer == nullptr) return kFileFailure;
    if (bytesRead != nullptr && !WriteComponentValue(bytesRead, read.length)) return kFileFailure;
    if (read.length > 0 && !WriteComponentMemory(buffer, read.data, read.length)) return kFileFailure;
    return read.result;
}

}  // namespace

extern "C" {

VEMO_API uint32_t VEMO_CALL VemoClientIOLockFolder(uint32_t pathContext, const char* path)
{
    return AtExport("VemoClientIOLockFolder", kFileFailure, [&] {
        return WithPath(path, kFileFailure, [&](const char* p) {
            return SendPathRequest(g_client.channel, kLockFolderRequest, pathContext, p);
        });
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOUnLockFolder(uint32_t pathContext, const char* path)
{
    return AtExport("VemoClientIOUnLockFolder", kFileFailure, [&] {
        return WithPath(path, kFileFailure, [&](const char* p) {
            return SendPathRequest(g_client.channel, kUnlockFolderRequest, pathContext, p);
        });
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOCreateDirectory(uint32_t pathContext, const char* path)
{
    return AtExport("VemoClientIOCreateDirectory", kFileFailure, [&] {
        return WithPath(path, kFileFailure, [&](const char* p) {
            return SendPathRequest(g_client.channel, kCreateDirectoryRequest, pathContext, p);
        });
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOAccess(uint32_t pathContext, const char* path, uint32_t mode)
{
    return AtExport("VemoClientIOAccess", kFileFailureAll, [&] {
        return WithPath(path, kFileFailureAll,
                        [&](const char* p) { return SendAccessRequest(g_client.channel, pathContext, p, mode); });
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOCreateFile(uint32_t pathContext, const char* path, uint32_t desiredAccess,
                                                   uint32_t shareMode, uint32_t creationDisposition,
                                                   uint32_t flagsAndAttributes)
{
    return AtExport("VemoClientIOCreateFile", kFileFailureAll, [&] {
        return WithPath(path, kFileFailureAll, [&](const char* p) {
            return SendCreateFile(g_client.channel, pathContext, p, desiredAccess, shareMode, creationDisposition,
                                  flagsAndAttributes);
        });
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOGetFileSize(uint32_t file)
{
    return AtExport("VemoClientIOGetFileSize", kFileFailureAll,
                    [&] { return Result(SendGetFileSize(g_client.channel, file), kFileFailureAll); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOSetFilePointer(uint32_t file, int32_t distance, uint32_t moveMethod)
{
    return AtExport("VemoClientIOSetFilePointer", kFileFailureAll, [&] {
        return Result(SendSetFilePointer(g_client.channel, file, distance, moveMethod), kFileFailureAll);
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOReadFile(uint32_t file, void* buffer, uint32_t count, uint32_t* bytesRead)
{
    return AtExport("VemoClientIOReadFile", kFileFailure, [&] {
        std::optional<FileRead> read = SendReadFile(g_client.channel, file, count);
        if (!read) return kFileFailure;
        const uint32_t result = HandOverRead(*read, buffer, bytesRead);
        RecycleReply(g_client.channel, read->reply);
        return result;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOWriteFile(uint32_t file, const void* data, uint32_t count,
                                                  uint32_t* bytesWritten)
{
    return AtExport("VemoClientIOWriteFile", kFileFailure, [&] {
        const std::optional<FileWrite> write = SendWriteFile(g_client.channel, file, data, count);
        if (!write) return kFileFailure;
        if (bytesWritten != nullptr && write->written && !WriteComponentValue(bytesWritten, *write->written)) {
            return kFileFailure;
        }
        return write->result;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOCloseHandle(uint32_t file)
{
    return AtExport("VemoClientIOCloseHandle", kFileFailure,
                    [&] { return Result(SendCloseHandle(g_client.channel, file), kFileFailure); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOFindFirstFile(uint32_t pathContext, const char* searchPath,
                                                      VemoFindData* findData)
{
    return AtExport("VemoClientIOFindFirstFile", kFileFailure, [&] {
        return WithPath(searchPath, kFileFailure, [&](const char* p) {
            const std::optional<FoundFirst> found = SendFindFirstFile(g_client.channel, pathContext, p);
            if (!found || !WriteFindData(findData, found->entry)) return std::optional<uint32_t>();
            return std::optional<uint32_t>(found->search);
        });
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOFindNextFile(uint32_t search, VemoFindData* findData)
{
    return AtExport("VemoClientIOFindNextFile", kFileFailure, [&] {
        const std::optional<FindEntry> entry = SendFindNextFile(g_client.channel, search);
        return entry && WriteFindData(findData, *entry) ? 1u : kFileFailure;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOFindClose(uint32_t search)
{
    return AtExport("VemoClientIOFindClose", kFileFailure,
                    [&] { return Result(SendFindClose(g_client.channel, search), kFileFailure); });
}

}  // extern "C"
