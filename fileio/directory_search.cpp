#include "fileio/directory_search.h"

#include "fileio/file_request.h"
#include "transport/foreign_edge.h"

namespace vemo {

namespace {

// Writes the entry's word of tag into the component's place, when the entry
// has one; false when the place could not be written.
bool WriteWord(RecordView entry, std::uint32_t tag, std::uint32_t* place)
{
    std::uint32_t value = 0;
    return !ReadFieldU32(FindField(entry, tag), value) || WriteComponentValue(place, value);
}

}  // namespace

std::uint32_t ReadFindData(VemoFindData* findData, RecordView entry)
{
    if (findData == nullptr) return 0;
    if (!WriteWord(entry, tag::findEntry::kAttributes, &findData->fileAttributes) ||
        !WriteWord(entry, tag::findEntry::kSizeHigh, &findData->fileSizeHigh) ||
        !WriteWord(entry, tag::findEntry::kSizeLow, &findData->fileSizeLow)) {
        return 0;
    }
    if (const Field name = FindField(entry, tag::findEntry::kName)) {
        char text[sizeof findData->fileName];
        const std::size_t length = CopyFieldText(name, text, sizeof text);
        if (!WriteComponentMemory(findData->fileName, text, length + 1)) return 0;
    }
    return 1;
}

static std::uint32_t ReadEntry(RecordView reply, VemoFindData* findData)
{
    const Field entry = FindField(reply, tag::fileReply::kData);
    if (!entry) return 0;
    return ReadFindData(findData, NestedRecord(entry));
}

std::uint32_t SendFindFirstFile(std::uint32_t pathContext, const char* searchPath, VemoFindData* findData)
{
    return RunFileRequest(kFindFirstRequest,
                          RecordFields().u32(tag::file::kPathContext, pathContext).text(tag::file::kPath, searchPath),
                          kFileFailure, [&](RecordView reply) -> std::uint32_t {
                              // This reply carries the search handle in field 1003.
                              std::uint32_t search = 0;
                              if (!ReadFieldU32(FindField(reply, tag::fileReply::kSearch), search) || search == 0)
                                  return 0;
                              return ReadEntry(reply, findData) != 0 ? search : 0;
                          });
}

std::uint32_t SendFindNextFile(std::uint32_t search, VemoFindData* findData)
{
    return RunFileRequest(kFindNextRequest, RecordFields().u32(tag::file::kHandle, search), kFileFailure,
                          [&](RecordView reply) -> std::uint32_t {
                              std::uint32_t result = 0;
                              if (!ReadReplyResult(reply, result) || result == 0) return 0;
                              return ReadEntry(reply, findData);
                          });
}

std::uint32_t SendFindClose(std::uint32_t search)
{
    return RunFileRequest(kFindCloseRequest, RecordFields().u32(tag::file::kHandle, search), kFileFailure,
                          [](RecordView reply) { return ReplyResultOr(reply, kFileFailure); });
}

}  // namespace vemo
