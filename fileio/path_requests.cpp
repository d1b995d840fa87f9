#include "fileio/path_requests.h"

#include "fileio/file_request.h"

namespace vemo {

std::optional<std::uint32_t> SendPathRequest(ServiceChannel& channel, std::uint32_t code, std::uint32_t pathContext,
                                             const char* path)
{
    return RunFileRequest(channel, code,
                          RecordFields().u32(tag::file::kPathContext, pathContext).text(tag::file::kPath, path),
                          ReplyResult);
}

std::optional<std::uint32_t> SendAccessRequest(ServiceChannel& channel, std::uint32_t pathContext, const char* path,
                                               std::uint32_t mode)
{
    return RunFileRequest(channel, kAccessRequest,
                          RecordFields()
                              .u32(tag::file::kPathContext, pathContext)
                              .u32(tag::file::kAccessMode, mode)
                              .text(tag::file::kPath, path),
                          ReplyResult);
}

}  // namespace vemo
