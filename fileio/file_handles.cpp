/*
 * Carries out file operations by packing their arguments into tagged request records and taking
 * the results from the service's replies. SendCreateFile names a file by path context and path;
 * the other requests name it by a handle number. Most replies are reduced to one number by
 * ReplyResult, while a write also picks out a byte count and a read hands back the reply itself.
 * No table of open files is kept here, so the caller holds the handle until SendCloseHandle.
 */
#include "fileio/file_handles.h"

#include "fileio/file_request.h"
#include "transport/foreign_edge.h"

#include <utility>

namespace vemo {

namespace {

// A request naming a file handle alone, answered by field 1.
std::optional<std::uint32_t> SendHandleRequest(ServiceChannel& channel, std::uint32_t code, std::uint32_t file)
{
    return RunFileRequest(channel, code, RecordFields().u32(tag::file::kHandle, file), ReplyResult);
}

}  // namespace

std::optional<std::uint32_t> SendCreateFile(ServiceChannel& channel, std::uint32_t pathContext, const char* path,
                                            std::uint32_t desiredAccess, std::uint32_t shareMode,
                                            std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes)
{
    return RunFileRequest(channel, kCreateFileRequest,
                          RecordFields()
                              .u32(tag::file::kPathContext, pathContext)
                              .text(tag::file::kPath, path)
                              .u32(tag::file::kDesiredAccess, desiredAccess)
                              .u32(tag::file::kShareMode, shareMode)
                              .u32(tag::file::kDisposition, creationDisposition)
                              .u32(tag::file::kFlagsAndAttributes, flagsAndAttributes),
                          ReplyResult);
}

std::optional<std::uint32_t> SendGetFileSize(ServiceChannel& channel, std::uint32_t file)
{
    return SendHandleRequest(channel, kGetFileSizeRequest, file);
}

std::optional<std::uint32_t> SendSetFilePointer(ServiceChannel& channel, std::uint32_t file, std::int32_t distance,
                                                std::uint32_t moveMethod)
{
    // The distance is signed but travels in an unsigned 32-bit field, and the cast keeps its bit
    // pattern: a move of -16 is sent as 0xFFFFFFF0.
    return RunFileRequest(channel, kSetFilePointerRequest,
                          RecordFields()
                              .u32(tag::file::kHandle, file)
                              .u32(tag::file::kDistance, static_cast<std::uint32_t>(distance))
                              .u32(tag::file::kMoveMethod, moveMethod),
                          ReplyResult);
}

// The reply is returned inside the FileRead because read.data points at the field's bytes in it
// rather than at a copy. The caller must be done with the data before it gives the reply up.
std::optional<FileRead> SendReadFile(ServiceChannel& channel, std::uint32_t file, std::uint32_t count)
{
    FileRead read;
    // The limit on the reply is worked out from count, so the size asked for also bounds what is
    // accepted.
    read.reply = SendFileRequest(channel, kReadFileRequest,
                                 RecordFields().u32(tag::file::kHandle, file).u32(tag::file::kReadCount, count),
                                 ReadReplyLimit(count));
    if (!read.reply) return std::nullopt;
    const Field data = FindField(read.reply.view(), tag::fileReply::kData);
    // ReadReplyResult fills read.result before it is compared with 0, so the order of these tests
    // matters. A result of 0 or a reply without a data field fails the whole read.
    if (!ReadReplyResult(read.reply.view(), read.result) || read.result == 0 || !data) {
        // The caller gets no FileRead on this path, so the reply has to go back to the channel
        // here.
        RecycleReply(channel, read.reply);
        return std::nullopt;
    }
    // Never more than the caller's buffer was said to hold.
    read.data = data.data();
    read.received = data.length();
    // With count 100, a field of 120 bytes gives received 120 and length 100; a field of 30 gives
    // 30 for both. Comparing the two shows whether anything was cut off.
    read.length = data.length() < count ? data.length() : count;
    return read;
}

std::optional<FileWrite> SendWriteFile(ServiceChannel& channel, std::uint32_t file, const void* data,
                                       std::uint32_t count)
{
    // The component's bytes are copied once the request can go out at all,
    // straight into the record.
    return RunFileRequest(channel, kWriteFileRequest,
                          RecordFields()
                              .u32(tag::file::kHandle, file)
                              .u32(tag::file::kWriteCount, count)
                              .copiedBytes(tag::file::kData, data, count, ReadComponentMemory),
                          [](RecordView reply) -> std::optional<FileWrite> {
                              FileWrite write;
                              // Only a missing result gives none here. A result of 0 is still
                              // returned in the FileWrite, unlike in SendReadFile, so the caller
                              // has to look at it.
                              if (!ReadReplyResult(reply, write.result)) return std::nullopt;
                              std::uint32_t written = 0;
                              // The count is optional in the reply: without the field, written
                              // keeps its initial value and the write is still reported.
                              if (ReadFieldU32(FindField(reply, tag::fileReply::kWritten), written)) {
                                  write.written = written;
                              }
                              return write;
                          });
}

std::optional<std::uint32_t> SendCloseHandle(ServiceChannel& channel, std::uint32_t file)
{
    return SendHandleRequest(channel, kCloseHandleRequest, file);
}

}  // namespace vemo
