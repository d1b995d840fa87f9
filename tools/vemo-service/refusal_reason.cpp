/*
 * Works out afterwards why a request failed, from the request's fields and the file system as it
 * is now. RefusalReason first checks that the field the request depends on is there and can be
 * parsed, then lets WalkReason follow the path name by name and stop at the first obstacle. An
 * empty answer means that nothing was found to explain the failure.
 */
#include "tools/vemo-service/refusal_reason.h"

#include "standin/service/sandbox/sandbox_path.h"
#include "transport/protocol.h"

#include <optional>
#include <system_error>

namespace vemo::tools {

namespace fs = std::filesystem;
using namespace service::sandbox;

namespace {

bool NamesPath(std::uint32_t code)
{
    switch (code) {
    case kAccessRequest:
    case kCreateFileRequest:
    case kFindFirstRequest:
    case kCreateDirectoryRequest:
    case kLockFolderRequest:
    case kUnlockFolderRequest: return true;
    default: return false;
    }
}

// What the names beneath root meet, walking them one by one without
// following any link.
std::string WalkReason(const fs::path& root, const SandboxPath& path, std::uint32_t code)
{
    fs::path at = root;
    for (std::size_t i = 0; i < path.names.size(); ++i) {
        at /= path.names[i];
        std::error_code error;
        // The status is that of a link itself, not of its target, which is how links are noticed.
        const fs::file_status status = fs::symlink_status(at, error);
        const bool last = i + 1 == path.names.size();
        // Tested before error, which may be set for a missing name too.
        if (status.type() == fs::file_type::not_found) {
            if (!last) return "folder " + path.parent().text() + " not found";
            // A missing last name is what creating needs, so it explains no failure there.
            return code == kCreateFileRequest || code == kCreateDirectoryRequest ? "" : "not found";
        }
        if (error) return error.message();
        // Links come before the folder test, which would otherwise report a link in the middle as
        // a file.
        if (status.type() == fs::file_type::symlink) return last ? "a link" : "passes through a link";
        if (!last && status.type() != fs::file_type::directory) return "passes through a file";
        if (last) {
            if (code == kCreateDirectoryRequest) return "exists already";
            if (code == kLockFolderRequest && status.type() != fs::file_type::directory) return "not a folder";
            if (code == kCreateFileRequest && status.type() == fs::file_type::directory) return "a folder";
        }
    }
    if (path.isRoot() && (code == kCreateFileRequest || code == kCreateDirectoryRequest)) return "the root itself";
    return "";
}

}  // namespace

std::string RefusalReason(const fs::path& root, std::uint32_t code, RecordView request)
{
    // Requests that name no path can only be checked for their handle.
    if (!NamesPath(code)) return FindField(request, tag::file::kHandle) ? "" : "no handle";
    const Field field = FindField(request, tag::file::kPath);
    if (!field) return "no path";
    const std::optional<std::string_view> text = PathText(field);
    if (!text) return "not a path text (a NUL inside or missing, or too long)";
    if (code == kFindFirstRequest) {
        const std::optional<SearchPath> search = ParseSearchPath(*text);
        if (!search) return "outside the root, or no name pattern";
        // Passing the lock request's code makes the walk demand a folder at the end, as a search
        // needs one.
        const std::string reason = WalkReason(root, search->directory, kLockFolderRequest);
        if (reason == "not found") return "folder " + search->directory.text() + " not found";
        // The folder itself is fine, so the pattern is left as the cause.
        return reason.empty() ? "nothing matches" : reason;
    }
    const std::optional<SandboxPath> path = ParsePath(*text);
    if (!path) return "outside the root";
    return WalkReason(root, *path, code);
}

}  // namespace vemo::tools
