#include "fileio/path_requests.h"

#include "fileio/file_request.h"

namespace vemo {

std::uint32_t SendPathRequest(std::uint32_t code, std::uint32_t pathContext, const char* path)
{
    return RunFileRequest(
        code, std::uint64_t{kU32FieldSize} + StringFieldSize(path), kFileFailure,
        [&](RecordBuilder* b) {
            AddU32Field(b, tag::file::kPathContext, pathContext);
            AddStringField(b, tag::file::kPath, path);
        },
        [](RecordView reply) { return ReplyResultOr(reply, kFileFailure); });
}

std::uint32_t SendAccessRequest(std::uint32_t pathContext, const char* path, std::uint32_t mode)
{
    return RunFileRequest(
        kAccessRequest, std::uint64_t{2 * kU32FieldSize} + StringFieldSize(path), kFileFailureAll,
        [&](RecordBuilder* b) {
            AddU32Field(b, tag::file::kPathContext, pathContext);
            AddU32Field(b, tag::file::kAccessMode, mode);
            AddStringField(b, tag::file::kPath, path);
        },
        [](RecordView reply) { return ReplyResultOr(reply, kFileFailureAll); });
}

}  // namespace vemo
