/*
 * Turns a request into one line of text for a trace. describe picks the wording by request code
 * and fills it through small helpers that each read one field of the record. A helper that cannot
 * read its field returns a placeholder such as "?", and an unknown code is shown by its number, so
 * a malformed request still gets its line.
 */
#include "standin/service/sandbox/file_sandbox.h"

#include "transport/protocol.h"

#include <cstdio>

namespace vemo::service {

namespace {

// Longest stretch of a path shown; a trace line stays a line.
constexpr std::size_t kShownPathBytes = 120;

std::string Number(RecordView request, std::uint32_t tag)
{
    std::uint32_t value = 0;
    if (!ReadFieldU32(FindField(request, tag), value)) return "?";
    return std::to_string(value);
}

// For bit masks: read and write access together show as 0xC0000000.
std::string Hex(RecordView request, std::uint32_t tag)
{
    std::uint32_t value = 0;
    if (!ReadFieldU32(FindField(request, tag), value)) return "?";
    // "0x", eight digits and the NUL take 11 bytes, so the text always fits.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string Signed(RecordView request, std::uint32_t tag)
{
    std::uint32_t value = 0;
    if (!ReadFieldU32(FindField(request, tag), value)) return "?";
    // The field is read as unsigned, so a backward distance has to be turned back: 0xFFFFFFF6
    // shows as -10.
    return std::to_string(static_cast<std::int32_t>(value));
}

// The path as it came, quoted; bytes a terminal could take for control
// sequences are shown as escapes, the NUL included.
std::string QuotedPath(RecordView request)
{
    const Field field = FindField(request, tag::file::kPath);
    if (!field) return "(no path)";
    std::size_t length = field.length();
    // One NUL at the end is the normal terminator and is dropped; a NUL anywhere else shows up as
    // \x00.
    if (length > 0 && field.data()[length - 1] == 0) --length;
    std::string shown = "\"";
    // The limit counts bytes of the path, not characters shown: 120 escaped bytes make 480
    // characters.
    for (std::size_t i = 0; i < length && i < kShownPathBytes; ++i) {
        const std::uint8_t byte = field.data()[i];
        // A quote inside the path becomes \x22, as it would otherwise look like the closing one.
        // Bytes from 0x7F up are escaped too, so a two-byte UTF-8 letter such as C3 A9 shows as
        // \xC3\xA9.
        if (byte >= 0x20 && byte < 0x7F && byte != '"') {
            shown += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
            shown += escape;
        }
    }
    // The dots stand outside the quotes, so a shortened path differs from one that ends in dots. A
    // path of exactly 120 bytes gets none.
    shown += length > kShownPathBytes ? "\"..." : "\"";
    return shown;
}

std::string MoveMethod(RecordView request)
{
    std::uint32_t method = 0;
    if (!ReadFieldU32(FindField(request, tag::file::kMoveMethod), method)) return "?";
    switch (method) {
    case 0: return "begin";
    case 1: return "current";
    case 2: return "end";
    default: return "method " + std::to_string(method);
    }
}

}  // namespace

std::string FileSandbox::describe(std::uint32_t code, RecordView request)
{
    // Read ahead of the switch because file and search requests carry their number in the same
    // field. For requests without one this is "?", and their cases do not use it.
    const std::string file = Number(request, tag::file::kHandle);
    switch (code) {
    case kAccessRequest: return "access " + QuotedPath(request) + " mode " + Number(request, tag::file::kAccessMode);
    case kSetFilePointerRequest:
        return "seek file " + file + ": " + Signed(request, tag::file::kDistance) + " from " + MoveMethod(request);
    case kWriteFileRequest: return "write file " + file + ": " + Number(request, tag::file::kWriteCount) + " bytes";
    case kReadFileRequest: return "read file " + file + ": " + Number(request, tag::file::kReadCount) + " bytes";
    case kCloseHandleRequest: return "close file " + file;
    case kCreateFileRequest:
        return "open file " + QuotedPath(request) + " access " + Hex(request, tag::file::kDesiredAccess) +
               " disposition " + Number(request, tag::file::kDisposition);
    case kFindFirstRequest: return "find first " + QuotedPath(request);
    case kFindNextRequest: return "find next " + file;
    case kFindCloseRequest: return "find close " + file;
    case kGetFileSizeRequest: return "size of file " + file;
    case kCreateDirectoryRequest: return "create directory " + QuotedPath(request);
    case kLockFolderRequest: return "lock folder " + QuotedPath(request);
    case kUnlockFolderRequest: return "unlock folder " + QuotedPath(request);
    default: return "unknown request " + std::to_string(code);
    }
}

}  // namespace vemo::service
