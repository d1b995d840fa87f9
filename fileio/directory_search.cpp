/*
 * Lists a directory by sending the service one request per step and decoding each reply into plain
 * values. A search starts with SendFindFirstFile, whose handle the caller passes to
 * SendFindNextFile until that gives none, and then to SendFindClose. Both entry requests decode
 * through ReadEntry and ReadFindEntry. Nothing is kept here between calls, so the handle is the
 * only link from one step to the next.
 */
#include "fileio/directory_search.h"

#include "fileio/file_request.h"

namespace vemo {

namespace {

// Keeps a missing field apart from one that holds 0: the first gives none, the second a value of
// 0.
std::optional<std::uint32_t> ReadWord(RecordView entry, std::uint32_t tag)
{
    std::uint32_t value = 0;
    if (!ReadFieldU32(FindField(entry, tag), value)) return std::nullopt;
    return value;
}

std::optional<FindEntry> ReadEntry(RecordView reply)
{
    const Field entry = FindField(reply, tag::fileReply::kData);
    if (!entry) return std::nullopt;
    // The data field's content is itself a record, so it is opened as one before its fields are
    // looked up.
    return ReadFindEntry(NestedRecord(entry));
}

}  // namespace

FindEntry ReadFindEntry(RecordView entry)
{
    FindEntry found;
    found.attributes = ReadWord(entry, tag::findEntry::kAttributes);
    found.sizeHigh = ReadWord(entry, tag::findEntry::kSizeHigh);
    found.sizeLow = ReadWord(entry, tag::findEntry::kSizeLow);
    if (const Field name = FindField(entry, tag::findEntry::kName)) {
        // Set by the field's presence, not its length, so an empty name still counts as given.
        found.hasName = true;
        found.nameLength = CopyFieldText(name, found.name, sizeof found.name);
    }
    return found;
}

std::optional<FoundFirst> SendFindFirstFile(ServiceChannel& channel, std::uint32_t pathContext, const char* searchPath)
{
    return RunFileRequest(channel, kFindFirstRequest,
                          RecordFields().u32(tag::file::kPathContext, pathContext).text(tag::file::kPath, searchPath),
                          [](RecordView reply) -> std::optional<FoundFirst> {
                              // This reply carries the search handle in field 1003.
                              std::uint32_t search = 0;
                              // A search handle of 0 is treated like a missing one, so a
                              // FoundFirst never carries 0.
                              if (!ReadFieldU32(FindField(reply, tag::fileReply::kSearch), search) || search == 0)
                                  return std::nullopt;
                              std::optional<FindEntry> entry = ReadEntry(reply);
                              if (!entry) return std::nullopt;
                              return FoundFirst{search, *entry};
                          });
}

std::optional<FindEntry> SendFindNextFile(ServiceChannel& channel, std::uint32_t search)
{
    return RunFileRequest(channel, kFindNextRequest, RecordFields().u32(tag::file::kHandle, search),
                          [](RecordView reply) -> std::optional<FindEntry> {
                              std::uint32_t result = 0;
                              // A result of 0 and an unreadable reply both come out as none, so
                              // the caller cannot tell the end of the list from a failure.
                              if (!ReadReplyResult(reply, result) || result == 0) return std::nullopt;
                              return ReadEntry(reply);
                          });
}

std::optional<std::uint32_t> SendFindClose(ServiceChannel& channel, std::uint32_t search)
{
    return RunFileRequest(channel, kFindCloseRequest, RecordFields().u32(tag::file::kHandle, search), ReplyResult);
}

}  // namespace vemo
