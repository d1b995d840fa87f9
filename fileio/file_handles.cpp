#include "fileio/file_handles.h"

#include "fileio/file_request.h"
#include "runtime/component_input.h"
#include "transport/foreign_edge.h"

namespace vemo {

namespace {

// A request naming a file handle alone, answered by field 1.
std::uint32_t SendHandleRequest(std::uint32_t code, std::uint32_t file, std::uint32_t failure)
{
    return RunFileRequest(code, RecordFields().u32(tag::file::kHandle, file), failure,
                          [&](RecordView reply) { return ReplyResultOr(reply, failure); });
}

}  // namespace

std::uint32_t SendCreateFile(std::uint32_t pathContext, const char* path, std::uint32_t desiredAccess,
                             std::uint32_t shareMode, std::uint32_t creationDisposition,
                             std::uint32_t flagsAndAttributes)
{
    return RunFileRequest(kCreateFileRequest,
                          RecordFields()
                              .u32(tag::file::kPathContext, pathContext)
                              .text(tag::file::kPath, path)
                              .u32(tag::file::kDesiredAccess, desiredAccess)
                              .u32(tag::file::kShareMode, shareMode)
                              .u32(tag::file::kDisposition, creationDisposition)
                              .u32(tag::file::kFlagsAndAttributes, flagsAndAttributes),
                          kFileFailureAll, [](RecordView reply) { return ReplyResultOr(reply, kFileFailureAll); });
}

std::uint32_t SendGetFileSize(std::uint32_t file)
{
    return SendHandleRequest(kGetFileSizeRequest, file, kFileFailureAll);
}

std::uint32_t SendSetFilePointer(std::uint32_t file, std::int32_t distance, std::uint32_t moveMethod)
{
    return RunFileRequest(kSetFilePointerRequest,
                          RecordFields()
                              .u32(tag::file::kHandle, file)
                              .u32(tag::file::kDistance, static_cast<std::uint32_t>(distance))
                              .u32(tag::file::kMoveMethod, moveMethod),
                          kFileFailureAll, [](RecordView reply) { return ReplyResultOr(reply, kFileFailureAll); });
}

std::uint32_t SendReadFile(std::uint32_t file, void* buffer, std::uint32_t count, std::uint32_t* bytesRead)
{
    return RunFileRequest(
        kReadFileRequest, RecordFields().u32(tag::file::kHandle, file).u32(tag::file::kReadCount, count), kFileFailure,
        [&](RecordView reply) -> std::uint32_t {
            std::uint32_t result = 0;
            if (!ReadReplyResult(reply, result) || result == 0) return kFileFailure;
            const Field data = FindField(reply, tag::fileReply::kData);
            if (!data) return kFileFailure;
            // Never more than the caller's buffer was said to hold.
            const std::uint32_t copied = data.length() < count ? data.length() : count;
            if (data.length() > 0 && buffer == nullptr) return kFileFailure;
            if (bytesRead != nullptr && !WriteComponentValue(bytesRead, copied)) {
                return kFileFailure;
            }
            if (copied > 0 && !WriteComponentMemory(buffer, data.data(), copied)) {
                return kFileFailure;
            }
            return result;
        },
        ReadReplyLimit(count));
}

std::uint32_t SendWriteFile(std::uint32_t file, const void* data, std::uint32_t count, std::uint32_t* bytesWritten)
{
    // The component's bytes are copied once the request can go out at all,
    // straight into the record.
    return RunFileRequest(kWriteFileRequest,
                          RecordFields()
                              .u32(tag::file::kHandle, file)
                              .u32(tag::file::kWriteCount, count)
                              .copiedBytes(tag::file::kData, data, count, ReadComponentMemory),
                          kFileFailure, [&](RecordView reply) -> std::uint32_t {
                              std::uint32_t result = 0;
                              if (!ReadReplyResult(reply, result)) return kFileFailure;
                              std::uint32_t written = 0;
                              if (bytesWritten != nullptr &&
                                  ReadFieldU32(FindField(reply, tag::fileReply::kWritten), written) &&
                                  !WriteComponentValue(bytesWritten, written)) {
                                  return kFileFailure;
                              }
                              return result;
                          });
}

std::uint32_t SendCloseHandle(std::uint32_t file) { return SendHandleRequest(kCloseHandleRequest, file, kFileFailure); }

}  // namespace vemo
