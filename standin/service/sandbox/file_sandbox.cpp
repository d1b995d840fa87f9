/*
 * Answers file requests by their code: a dispatcher picks the operation, which reads its fields
 * from the request, works through the sandbox root, the handle table or the folder locks, and
 * yields a result word or a whole reply. An operation that yields no reply, or throws, ends in a
 * failure reply whose shape depends on the code. Opening a file or starting a search puts a shared
 * object in the handle table, where later requests find it by the handle from the reply until a
 * close request takes it out.
 */
#include "standin/service/sandbox/file_sandbox.h"

#include "standin/service/sandbox/directory_listing.h"
#include "standin/handle_table.h"
#include "standin/service/sandbox/folder_locks.h"
#include "standin/service/sandbox/open_file.h"
#include "transport/protocol.h"
#include "standin/service/sandbox/sandbox_path.h"
#include "standin/service/sandbox/sandbox_root.h"
#include "transport/record_fields.h"

#include <exception>
#include <new>
#include <optional>

namespace vemo::service {

using namespace sandbox;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Which failure value applies depends on the operation: where 0 is a valid answer, such as an
// empty file's size or a pointer at the start, failure is all ones instead.
constexpr std::uint32_t kFailed = 0;
constexpr std::uint32_t kFailedAll = 0xFFFFFFFF;
constexpr std::uint32_t kDone = 1;
// Besides 0, what the replies read as no handle at all.
constexpr std::uint32_t kNoHandle = 0xFFFFFFFF;

// Records are sized by their fields, so no record means no memory.
Bytes Reply(std::uint32_t code, const RecordFields& fields)
{
    const BlockPtr record = BuildRecord(code, fields);
    if (!record) throw std::bad_alloc();
    return Bytes(record.get(), record.get() + RecordTotalSize(record.get()));
}

Bytes ResultReply(std::uint32_t code, std::uint32_t value)
{
    return Reply(code, RecordFields().u32(tag::fileReply::kResult, value));
}

// A result and a block of bytes: a read's data or a search's entry.
Bytes DataReply(std::uint32_t code, std::uint32_t resultTag, std::uint32_t value, const Bytes& data)
{
    // The field's length is a 32-bit word, so a larger block could not be stated. The throw turns
    // into a failure reply in handle.
    if (data.size() > 0xFFFFFFFF) throw std::bad_alloc();
    // An empty read still carries its field 2; a field needs an address.
    static const std::uint8_t kNothing = 0;
    return Reply(code, RecordFields()
                           .u32(resultTag, value)
                           .bytes(tag::fileReply::kData, data.empty() ? &kNothing : data.data(),
                                  static_cast<std::uint32_t>(data.size())));
}

Bytes WriteReply(std::uint32_t code, std::uint32_t result, std::uint32_t written)
{
    return Reply(code, RecordFields().u32(tag::fileReply::kResult, result).u32(tag::fileReply::kWritten, written));
}

// An entry travels as a complete record of its own, with code 0, inside the data field of the
// search reply. Its 64-bit size is split into two words: 0x100000005 becomes high 1 and low 5.
Bytes EntryRecord(const DirectoryEntry& entry)
{
    return Reply(0, RecordFields()
                        .u32(tag::findEntry::kAttributes, entry.attributes)
                        .u32(tag::findEntry::kSizeHigh, static_cast<std::uint32_t>(entry.size >> 32))
                        .u32(tag::findEntry::kSizeLow, static_cast<std::uint32_t>(entry.size))
                        .text(tag::findEntry::kName, entry.name.c_str()));
}

// Each failure has the fields its operation's reader looks for: a write adds a count of 0, and a
// search start answers with handle 0 and no entry. Codes not listed, unknown ones included, get
// result 0. A new operation whose success can be 0 needs its own case here.
Bytes FailureReply(std::uint32_t code)
{
    switch (code) {
    case kAccessRequest:
    case kSetFilePointerRequest:
    case kCreateFileRequest:
    case kGetFileSizeRequest: return ResultReply(code, kFailedAll);
    case kWriteFileRequest: return WriteReply(code, kFailed, 0);
    case kFindFirstRequest: return Reply(code, RecordFields().u32(tag::file::kHandle, 0));
    default: return ResultReply(code, kFailed);
    }
}

// None when the field cannot be read as a word, so callers can tell an unusable field from one
// that holds 0.
std::optional<std::uint32_t> U32(RecordView request, std::uint32_t tag)
{
    std::uint32_t value = 0;
    if (!ReadFieldU32(FindField(request, tag), value)) return std::nullopt;
    return value;
}

std::optional<SandboxPath> RequestPath(RecordView request)
{
    const std::optional<std::string_view> text = PathText(FindField(request, tag::file::kPath));
    if (!text) return std::nullopt;
    return ParsePath(*text);
}

}  // namespace

// Impl takes no lock around a request, so members shared by several threads must cope on their
// own, as the folder locks and each listing do with their mutexes. The const operations use
// existing handles but add or remove none.
struct FileSandbox::Impl {
    // A create reply uses all ones for failure, so no real handle may have that value.
    Impl(const std::string& directory, PathResolution resolution)
        : root(directory, resolution), handles({kNoHandle}, kMaxOpenHandles)
    {}

    Bytes serve(std::uint32_t code, RecordView request);

    std::uint32_t access(RecordView request) const;
    std::uint32_t createFile(RecordView request);
    std::uint32_t setFilePointer(RecordView request) const;
    std::uint32_t getFileSize(RecordView request) const;
    std::optional<Bytes> readFile(std::uint32_t code, RecordView request) const;
    std::optional<Bytes> writeFile(std::uint32_t code, RecordView request) const;
    std::optional<Bytes> findFirst(std::uint32_t code, RecordView request);
    std::optional<Bytes> findNext(std::uint32_t code, RecordView request) const;
    std::uint32_t createDirectory(RecordView request) const;
    std::uint32_t lockFolder(RecordView request);
    std::uint32_t unlockFolder(RecordView request);

    SandboxRoot root;
    // Files and searches draw from one counter, so a handle of one kind is
    // never taken for the other.
    standin::HandleTable<OpenFile, DirectoryListing> handles;
    FolderLocks locks;
};

FileSandbox::FileSandbox(const std::string& root, PathResolution resolution)
    : impl_(std::make_unique<Impl>(root, resolution))
{}

// Defaulted here rather than in the header because unique_ptr can only delete Impl where its
// definition is complete.
FileSandbox::~FileSandbox() = default;

Bytes FileSandbox::handle(std::uint32_t code, RecordView request)
{
    try {
        return impl_->serve(code, request);
    } catch (const std::exception&) {
        // Out of memory or descriptors for this request alone: the failure
        // reply is small, and the next request may well succeed.
        return FailureReply(code);
    }
}

// Operations that answer with one word are wrapped in a result reply at once. Those with a reply
// of their own shape return none on failure and reach the last line, which builds the failure
// reply for their code.
Bytes FileSandbox::Impl::serve(std::uint32_t code, RecordView request)
{
    std::optional<Bytes> reply;
    switch (code) {
    case kAccessRequest: return ResultReply(code, access(request));
    case kSetFilePointerRequest: return ResultReply(code, setFilePointer(request));
    case kWriteFileRequest: reply = writeFile(code, request); break;
    case kReadFileRequest: reply = readFile(code, request); break;
    case kCloseHandleRequest: {
        const std::optional<std::uint32_t> handle = U32(request, tag::file::kHandle);
        // The type given to take makes a search handle fail here, just as a file handle fails in
        // the find-close case. A read or write still running on another thread holds its own
        // shared pointer, so the file object outlives its removal from the table.
        return ResultReply(code, handle && handles.take<OpenFile>(*handle) ? kDone : kFailed);
    }
    case kCreateFileRequest: return ResultReply(code, createFile(request));
    case kFindFirstRequest: reply = findFirst(code, request); break;
    case kFindNextRequest: reply = findNext(code, request); break;
    case kFindCloseRequest: {
        const std::optional<std::uint32_t> handle = U32(request, tag::file::kHandle);
        return ResultReply(code, handle && handles.take<DirectoryListing>(*handle) ? kDone : kFailed);
    }
    case kGetFileSizeRequest: return ResultReply(code, getFileSize(request));
    case kCreateDirectoryRequest: return ResultReply(code, createDirectory(request));
    case kLockFolderRequest: return ResultReply(code, lockFolder(request));
    case kUnlockFolderRequest: return ResultReply(code, unlockFolder(request));
    default: return ResultReply(code, kFailed);
    }
    return reply ? std::move(*reply) : FailureReply(code);
}

std::uint32_t FileSandbox::Impl::access(RecordView request) const
{
    const std::optional<std::uint32_t> mode = U32(request, tag::file::kAccessMode);
    const std::optional<SandboxPath> path = RequestPath(request);
    if (!mode || !path) return kFailedAll;
    // Success is 0 here, unlike the operations that answer 1, so failure has to be all ones.
    return root.access(*path, *mode) ? 0 : kFailedAll;
}

std::uint32_t FileSandbox::Impl::createFile(RecordView request)
{
    const std::optional<SandboxPath> path = RequestPath(request);
    const std::optional<std::uint32_t> access = U32(request, tag::file::kDesiredAccess);
    const std::optional<std::uint32_t> disposition = U32(request, tag::file::kDisposition);
    // Share mode and flags are not looked at: this server shares every file.
    if (!path || !access || !disposition || path->isRoot()) return kFailedAll;
    std::shared_ptr<OpenFile> file = OpenFile::open(root, *path, *access, *disposition);
    if (!file) return kFailedAll;
    const std::uint32_t handle = handles.add(std::move(file));
    // The table's 0 for no handle must become all ones, the value a failed create reports.
    return handle != 0 ? handle : kFailedAll;
}

std::uint32_t FileSandbox::Impl::setFilePointer(RecordView request) const
{
    const std::optional<std::uint32_t> handle = U32(request, tag::file::kHandle);
    const std::optional<std::uint32_t> distance = U32(request, tag::file::kDistance);
    const std::optional<std::uint32_t> method = U32(request, tag::file::kMoveMethod);
    if (!handle || !distance || !method) return kFailedAll;
    const std::shared_ptr<OpenFile> file = handles.find<OpenFile>(*handle);
    if (!file) return kFailedAll;
    // The distance arrives as an unsigned word but counts as signed: 0xFFFFFFF6 is -10, ten bytes
    // backwards. A seek that gives no position is reported as all ones.
    return file->seek(static_cast<std::int32_t>(*distance), *method).value_or(kFailedAll);
}

std::uint32_t FileSandbox::Impl::getFileSize(RecordView request) const
{
    const std::optional<std::uint32_t> handle = U32(request, tag::file::kHandle);
    if (!handle) return kFailedAll;
    const std::shared_ptr<OpenFile> file = handles.find<OpenFile>(*handle);
    if (!file) return kFailedAll;
    return file->size().value_or(kFailedAll);
}

std::optional<Bytes> FileSandbox::Impl::readFile(std::uint32_t code, RecordView request) const
{
    const std::optional<std::uint32_t> handle = U32(request, tag::file::kHandle);
    const std::optional<std::uint32_t> count = U32(request, tag::file::kReadCount);
    // The count is checked before the file is looked up or read: 67108864 bytes are accepted, one
    // more is refused.
    if (!handle || !count || *count > kMaxReadBytes) return std::nullopt;
    const std::shared_ptr<OpenFile> file = handles.find<OpenFile>(*handle);
    if (!file) return std::nullopt;
    const std::optional<Bytes> bytes = file->read(*count);
    if (!bytes) return std::nullopt;
    // A read that yields no bytes is still a success, with result 1 and an empty data field. Only
    // a read without a value counts as failed.
    return DataReply(code, tag::fileReply::kResult, kDone, *bytes);
}

std::optional<Bytes> FileSandbox::Impl::writeFile(std::uint32_t code, RecordView request) const
{
    const std::optional<std::uint32_t> handle = U32(request, tag::file::kHandle);
    const std::optional<std::uint32_t> count = U32(request, tag::file::kWriteCount);
    const Field data = FindField(request, tag::file::kData);
    // Only bytes that came in the request are written.
    if (!handle || !count || !data || *count > data.length()) return std::nullopt;
    const std::shared_ptr<OpenFile> file = handles.find<OpenFile>(*handle);
    if (!file) return std::nullopt;
    const std::optional<std::uint32_t> written = file->write(data.data(), *count);
    if (!written) return std::nullopt;
    // Reports the count that write returned, not the one asked for.
    return WriteReply(code, kDone, *written);
}

std::optional<Bytes> FileSandbox::Impl::findFirst(std::uint32_t code, RecordView request)
{
    // The text is not read through RequestPath because it holds a directory and a name pattern
    // together, which ParseSearchPath separates.
    const std::optional<std::string_view> text = PathText(FindField(request, tag::file::kPath));
    if (!text) return std::nullopt;
    std::optional<SearchPath> search = ParseSearchPath(*text);
    if (!search) return std::nullopt;
    std::shared_ptr<DirectoryListing> listing =
        DirectoryListing::open(root, search->directory, std::move(search->pattern));
    if (!listing) return std::nullopt;
    // The first entry is fetched before a handle is given out, so a search that matches nothing
    // fails at once and leaves the component nothing to close.
    const std::optional<DirectoryEntry> first = listing->next();
    if (!first) return std::nullopt;
    const Bytes entry = EntryRecord(*first);
    const std::uint32_t handle = handles.add(std::move(listing));
    if (handle == 0) return std::nullopt;
    // The handle takes the place of the result word, so success and failure are read from the same
    // field: 0 means that no search was started.
    return DataReply(code, tag::file::kHandle, handle, entry);
}

std::optional<Bytes> FileSandbox::Impl::findNext(std::uint32_t code, RecordView request) const
{
    const std::optional<std::uint32_t> handle = U32(request, tag::file::kHandle);
    if (!handle) return std::nullopt;
    const std::shared_ptr<DirectoryListing> listing = handles.find<DirectoryListing>(*handle);
    if (!listing) return std::nullopt;
    const std::optional<DirectoryEntry> next = listing->next();
    // The end of the listing gets the same reply as an unknown handle, result 0. The listing stays
    // in the table even then, and counts towards the handle limit until a find-close request takes
    // it out.
    if (!next) return std::nullopt;
    return DataReply(code, tag::fileReply::kResult, kDone, EntryRecord(*next));
}

std::uint32_t FileSandbox::Impl::createDirectory(RecordView request) const
{
    const std::optional<SandboxPath> path = RequestPath(request);
    // The root exists already, so a request to create it fails.
    if (!path || path->isRoot()) return kFailed;
    return root.makeDirectory(*path) ? kDone : kFailed;
}

std::uint32_t FileSandbox::Impl::lockFolder(RecordView request)
{
    const std::optional<SandboxPath> path = RequestPath(request);
    if (!path || !root.isDirectory(*path)) return kFailed;
    // The key is the text of the parsed path, not the text in the request. Unlocking must use the
    // same form, or it would not find the entry. A folder that is already locked gives result 0,
    // whichever connection locked it.
    return locks.lock(path->text()) ? kDone : kFailed;
}

std::uint32_t FileSandbox::Impl::unlockFolder(RecordView request)
{
    // A locked folder may have gone since: unlocking only asks the set.
    const std::optional<SandboxPath> path = RequestPath(request);
    if (!path) return kFailed;
    return locks.unlock(path->text()) ? kDone : kFailed;
}

}  // namespace vemo::service
