// Remote file access exports.
#include "fileio/directory_search.h"
#include "fileio/file_handles.h"
#include "fileio/file_request.h"
#include "fileio/path_requests.h"
#include "runtime/guarded.h"

using namespace vemo;

extern "C" {

VEMO_API uint32_t VEMO_CALL VemoClientIOLockFolder(uint32_t pathContext, const char* path)
{
    return Guarded(kFileFailure, [&] { return SendPathRequest(kLockFolderRequest, pathContext, path); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOUnLockFolder(uint32_t pathContext, const char* path)
{
    return Guarded(kFileFailure, [&] { return SendPathRequest(kUnlockFolderRequest, pathContext, path); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOCreateDirectory(uint32_t pathContext, const char* path)
{
    return Guarded(kFileFailure, [&] { return SendPathRequest(kCreateDirectoryRequest, pathContext, path); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOAccess(uint32_t pathContext, const char* path, uint32_t mode)
{
    return Guarded(kFileFailureAll, [&] { return SendAccessRequest(pathContext, path, mode); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOCreateFile(uint32_t pathContext, const char* path, uint32_t desiredAccess,
                                                   uint32_t shareMode, uint32_t creationDisposition,
                                                   uint32_t flagsAndAttributes)
{
    return Guarded(kFileFailureAll, [&] {
        return SendCreateFile(pathContext, path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOGetFileSize(uint32_t file)
{
    return Guarded(kFileFailureAll, [&] { return SendGetFileSize(file); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOSetFilePointer(uint32_t file, int32_t distance, uint32_t moveMethod)
{
    return Guarded(kFileFailureAll, [&] { return SendSetFilePointer(file, distance, moveMethod); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOReadFile(uint32_t file, void* buffer, uint32_t count, uint32_t* bytesRead)
{
    return Guarded(kFileFailure, [&] { return SendReadFile(file, buffer, count, bytesRead); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOWriteFile(uint32_t file, const void* data, uint32_t count,
                                                  uint32_t* bytesWritten)
{
    return Guarded(kFileFailure, [&] { return SendWriteFile(file, data, count, bytesWritten); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOCloseHandle(uint32_t file)
{
    return Guarded(kFileFailure, [&] { return SendCloseHandle(file); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOFindFirstFile(uint32_t pathContext, const char* searchPath,
                                                      VemoFindData* findData)
{
    return Guarded(kFileFailure, [&] { return SendFindFirstFile(pathContext, searchPath, findData); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOFindNextFile(uint32_t search, VemoFindData* findData)
{
    return Guarded(kFileFailure, [&] { return SendFindNextFile(search, findData); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOFindClose(uint32_t search)
{
    return Guarded(kFileFailure, [&] { return SendFindClose(search); });
}

}  // extern "C"
