// Remote file access exports. The component's paths are copied here, before
// any record is built from them.
#include "fileio/directory_search.h"
#include "fileio/file_handles.h"
#include "fileio/file_request.h"
#include "fileio/path_requests.h"
#include "runtime/component_input.h"
#include "runtime/export_guard.h"

using namespace vemo;

namespace {

// Runs send with the library's copy of path, or gives failure when the path
// could not be read.
template <typename Send>
std::uint32_t WithPath(const char* path, std::uint32_t failure, Send&& send)
{
    // The copy lives only until this function returns, so send must finish with the pointer before
    // then. When the path cannot be read, send is not called and nothing reaches the service.
    ComponentText copy;
    return copy.read(path) ? send(copy.get()) : failure;
}

}  // namespace

extern "C" {

// The 0 for an unreadable path, a closed connection or a reply without a result field looks the
// same as a 0 sent by the service.
VEMO_API uint32_t VEMO_CALL VemoClientIOLockFolder(uint32_t pathContext, const char* path)
{
    return AtExport("VemoClientIOLockFolder", kFileFailure, [&] {
        return WithPath(path, kFileFailure,
                        [&](const char* p) { return SendPathRequest(kLockFolderRequest, pathContext, p); });
    });
}

// Differs from the lock only in the request code. No lock state is kept here, so matching locks
// with unlocks is up to the component and the service.
VEMO_API uint32_t VEMO_CALL VemoClientIOUnLockFolder(uint32_t pathContext, const char* path)
{
    return AtExport("VemoClientIOUnLockFolder", kFileFailure, [&] {
        return WithPath(path, kFileFailure,
                        [&](const char* p) { return SendPathRequest(kUnlockFolderRequest, pathContext, p); });
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOCreateDirectory(uint32_t pathContext, const char* path)
{
    return AtExport("VemoClientIOCreateDirectory", kFileFailure, [&] {
        return WithPath(path, kFileFailure,
                        [&](const char* p) { return SendPathRequest(kCreateDirectoryRequest, pathContext, p); });
    });
}

// The service answers 0 when access is allowed, so failure has to be all bits set: with
// kFileFailure a lost connection would read as permission.
VEMO_API uint32_t VEMO_CALL VemoClientIOAccess(uint32_t pathContext, const char* path, uint32_t mode)
{
    return AtExport("VemoClientIOAccess", kFileFailureAll, [&] {
        return WithPath(path, kFileFailureAll, [&](const char* p) { return SendAccessRequest(pathContext, p, mode); });
    });
}

// Callers compare the handle with VEMO_IO_FAILED; testing it for zero would miss a failure.
VEMO_API uint32_t VEMO_CALL VemoClientIOCreateFile(uint32_t pathContext, const char* path, uint32_t desiredAccess,
                                                   uint32_t shareMode, uint32_t creationDisposition,
                                                   uint32_t flagsAndAttributes)
{
    return AtExport("VemoClientIOCreateFile", kFileFailureAll, [&] {
        return WithPath(path, kFileFailureAll, [&](const char* p) {
            return SendCreateFile(pathContext, p, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
        });
    });
}

// An empty file has size 0, so 0 cannot mean failure here.
VEMO_API uint32_t VEMO_CALL VemoClientIOGetFileSize(uint32_t file)
{
    return AtExport("VemoClientIOGetFileSize", kFileFailureAll, [&] { return SendGetFileSize(file); });
}

// distance is signed: -10 with VEMO_IO_FILE_END asks for the position ten bytes before the end.
// Position 0 is a valid result, hence the all-bits failure value.
VEMO_API uint32_t VEMO_CALL VemoClientIOSetFilePointer(uint32_t file, int32_t distance, uint32_t moveMethod)
{
    return AtExport("VemoClientIOSetFilePointer", kFileFailureAll,
                    [&] { return SendSetFilePointer(file, distance, moveMethod); });
}

// buffer and bytesRead are passed on as the component's own pointers, unlike paths, which are
// copied first. A non-zero result can come with fewer than count bytes, so callers go by
// *bytesRead.
VEMO_API uint32_t VEMO_CALL VemoClientIOReadFile(uint32_t file, void* buffer, uint32_t count, uint32_t* bytesRead)
{
    return AtExport("VemoClientIOReadFile", kFileFailure, [&] { return SendReadFile(file, buffer, count, bytesRead); });
}

// *bytesWritten can be set even when the result is 0, so it does not prove success by itself.
VEMO_API uint32_t VEMO_CALL VemoClientIOWriteFile(uint32_t file, const void* data, uint32_t count,
                                                  uint32_t* bytesWritten)
{
    return AtExport("VemoClientIOWriteFile", kFileFailure,
                    [&] { return SendWriteFile(file, data, count, bytesWritten); });
}

VEMO_API uint32_t VEMO_CALL VemoClientIOCloseHandle(uint32_t file)
{
    return AtExport("VemoClientIOCloseHandle", kFileFailure, [&] { return SendCloseHandle(file); });
}

// A search handle fails as 0, while a file handle fails as all bits set, so the two need different
// checks.
VEMO_API uint32_t VEMO_CALL VemoClientIOFindFirstFile(uint32_t pathContext, const char* searchPath,
                                                      VemoFindData* findData)
{
    return AtExport("VemoClientIOFindFirstFile", kFileFailure, [&] {
        return WithPath(searchPath, kFileFailure,
                        [&](const char* p) { return SendFindFirstFile(pathContext, p, findData); });
    });
}

// A loop over the entries stops at 0, which stands for the end of the listing as well as for a
// failed request.
VEMO_API uint32_t VEMO_CALL VemoClientIOFindNextFile(uint32_t search, VemoFindData* findData)
{
    return AtExport("VemoClientIOFindNextFile", kFileFailure, [&] { return SendFindNextFile(search, findData); });
}

// Takes the handle from VemoClientIOFindFirstFile, not one from VemoClientIOCreateFile.
VEMO_API uint32_t VEMO_CALL VemoClientIOFindClose(uint32_t search)
{
    return AtExport("VemoClientIOFindClose", kFileFailure, [&] { return SendFindClose(search); });
}

}  // extern "C"
