/*
 * Lists a directory through three kinds of request: the first opens a search and brings its first
 * entry, the next ones bring one entry each, and the last closes it. The search handle from the
 * first reply must be sent with the later requests. An entry arrives as a record nested in the
 * reply's data field, and its fields are copied into the caller's structure.
 */
#include "fileio/directory_search.h"

#include "fileio/file_request.h"

namespace vemo {

std::uint32_t ReadFindData(VemoFindData* findData, RecordView entry)
{
    // This zero passes up through ReadEntry, so a search without a structure reports failure even
    // when the reply holds an entry.
    if (findData == nullptr) return 0;
    std::uint32_t value = 0;
    // Each member is written only after a successful read. A structure reused for the next entry
    // therefore keeps the earlier value where a field is absent.
    if (ReadFieldU32(FindField(entry, tag::findEntry::kAttributes), value)) findData->fileAttributes = value;
    if (ReadFieldU32(FindField(entry, tag::findEntry::kSizeHigh), value)) findData->fileSizeHigh = value;
    if (ReadFieldU32(FindField(entry, tag::findEntry::kSizeLow), value)) findData->fileSizeLow = value;
    if (const Field name = FindField(entry, tag::findEntry::kName))
        CopyFieldText(name, findData->fileName, sizeof findData->fileName);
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
                              // The handle is returned only together with an entry, so a nonzero
                              // result tells the caller that findData was filled from the reply.
                              return ReadEntry(reply, findData) != 0 ? search : 0;
                          });
}

std::uint32_t SendFindNextFile(std::uint32_t search, VemoFindData* findData)
{
    return RunFileRequest(kFindNextRequest, RecordFields().u32(tag::file::kHandle, search), kFileFailure,
                          [&](RecordView reply) -> std::uint32_t {
                              std::uint32_t result = 0;
                              // A missing result and a result of zero both return 0 before
                              // findData is touched, so the caller's loop ends the same way for
                              // either.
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
