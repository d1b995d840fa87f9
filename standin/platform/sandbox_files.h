// Files beneath one root directory, reached in a way that outside input
// cannot use to leave it: what the stand-in service's file sandbox needs of
// the operating system. standin/platform/posix/ and standin/platform/windows/
// define the same symbols; the build picks one folder.
//
// A place beneath the root is given as its names, outermost first; no names
// at all is the root itself. Each name must be one plain name: not empty, not
// "." or "..", holding no separator ('/' or '\') and no NUL, and on Windows
// none of the characters Windows refuses in a file name (which also rules out
// a ':' naming a stream), no device name (CON, NUL, COM1.txt...) and no
// trailing dot or space, which the ordinary API would read otherwise. A place
// with any other name is refused by every call, so no name can lead out of
// the root whoever calls.
//
// Links: the directories on the way are reached as the tree's LinkPolicy
// says; the last name of a file that is opened or tested is never followed
// as a link. On Windows every reparse point counts as a link, and a place
// whose full path is longer than the narrow API takes is refused.
//
// Every call of a tree may come from several threads at once. Results are
// values, none or false on any failure; only std::bad_alloc is ever thrown.
#ifndef VEMO_PLATFORM_TOOLS_SANDBOX_FILES_H
#define VEMO_PLATFORM_TOOLS_SANDBOX_FILES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vemo::platform {

// A place beneath a tree's root as its names, outermost first.
using TreePath = std::span<const std::string>;

// How links on the way to a place are treated.
enum class LinkPolicy {
    // Links that stay beneath the root are followed where the system itself
    // can keep the lookup beneath it (openat2 on Linux); where it cannot,
    // because the kernel is too old or on Windows, no link is followed.
    kFollowWithinRoot,
    // No link is followed at all.
    kFollowNone,
};

// What an open of a file is allowed to do with it.
struct FileAccess {
    bool read = false;
    bool write = false;
};

// What an open does when the file exists and when it does not.
enum class FileCreation {
    kCreateNew,         // creates it; fails when it exists
    kCreateAlways,      // creates it or empties the one there
    kOpenExisting,      // opens it; fails when it does not exist
    kOpenAlways,        // opens it or creates it
    kTruncateExisting,  // opens and empties it; fails when it does not exist
};

// What an access test asks.
enum class AccessCheck { kExists, kRead, kWrite, kReadWrite };

// Where a seek counts from.
enum class SeekOrigin { kBegin, kCurrent, kEnd };

// What a directory entry is, told without following it.
enum class EntryKind {
    kFile,  // a plain file
    kDirectory,
    kLink,   // a symbolic link or, on Windows, any reparse point
    kOther,  // a FIFO, socket, device and the like
};

struct ListedEntry {
    std::string name;
    EntryKind kind = EntryKind::kOther;
    std::int64_t size = 0;  // of a plain file; 0 for anything else
};

// The owner of one handle of the system: a descriptor on POSIX, a HANDLE on
// Windows. -1 means none on both. Closed when the owner goes, so that no way
// out of a function leaks it.
class SystemHandle {
public:
    static constexpr std::intptr_t kNone = -1;

    SystemHandle() = default;
    explicit SystemHandle(std::intptr_t value) : value_(value) {}
    SystemHandle(SystemHandle&& other) noexcept : value_(std::exchange(other.value_, kNone)) {}
    SystemHandle& operator=(SystemHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            value_ = std::exchange(other.value_, kNone);
        }
        return *this;
    }
    SystemHandle(const SystemHandle&) = delete;
    SystemHandle& operator=(const SystemHandle&) = delete;
    ~SystemHandle() { Reset(); }

    // The handle, or kNone when none is held.
    std::intptr_t Get() const { return value_; }

    // True when a handle is held.
    bool Valid() const { return value_ != kNone; }

    // Gives up the handle without closing it, for a new owner.
    std::intptr_t Release() { return std::exchange(value_, kNone); }

    // Closes the handle held, if any. A close is not retried: on Linux the
    // descriptor is gone even when close() reports EINTR.
    void Reset();

private:
    std::intptr_t value_ = kNone;
};

// One open plain file. Calls may come from several threads, but the file
// has one position: a caller that needs it unchanged between two calls
// holds its own lock around them.
class SandboxFile {
public:
    // Reads up to count bytes at the position into buffer, going on after a
    // short read until count bytes or the end; the number read, which is
    // fewer only at the end, or none when an error came before any byte.
    // A count of 0 reads nothing and gives 0.
    std::optional<std::size_t> Read(std::uint8_t* buffer, std::size_t count);

    // Writes count bytes of data at the position, going on after a short
    // write; the number written, fewer only after an error, or none when an
    // error came before any byte.
    std::optional<std::size_t> Write(const std::uint8_t* data, std::size_t count);

    // Moves the position by distance from origin; the new position, or none
    // with the position unchanged when it would fall before the start.
    // Seek(0, kCurrent) tells the position.
    std::optional<std::int64_t> Seek(std::int64_t distance, SeekOrigin origin);

    // The file's size now; none on error.
    std::optional<std::int64_t> Size() const;

private:
    friend class SandboxTree;
    explicit SandboxFile(SystemHandle handle) : handle_(std::move(handle)) {}

    SystemHandle handle_;
};

// One pass over a directory's entries, one at a time. Not for several
// threads at once: callers that share a listing take turns.
class SandboxListing {
public:
    SandboxListing(SandboxListing&& other) noexcept;
    SandboxListing& operator=(SandboxListing&& other) noexcept;
    ~SandboxListing();

    // The next entry whose name wanted accepts; none at the end, and after
    // it, or on error. "." and ".." are never given, and neither is an
    // entry removed between being read and being looked at. wanted sees
    // each name before anything else is asked of the system.
    std::optional<ListedEntry> Next(const std::function<bool(std::string_view name)>& wanted);

private:
    friend class SandboxTree;
    struct State;
    explicit SandboxListing(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

// The tree beneath one root directory, opened once and held open.
class SandboxTree {
public:
    // Opens directory as the root; none, with the system's reason in error,
    // when it is not a directory that can be opened. Links in directory
    // itself are the caller's choice and are followed.
    static std::optional<SandboxTree> Open(const std::string& directory, LinkPolicy links, std::error_code& error);

    SandboxTree(SandboxTree&& other) noexcept;
    SandboxTree& operator=(SandboxTree&& other) noexcept;
    ~SandboxTree();

    // Whether path names a directory beneath the root, reached as the link
    // policy says (the root itself is one).
    bool IsDirectory(TreePath path) const;

    // The entries of the directory at path, reached as for IsDirectory;
    // none when it is no directory beneath the root or cannot be read.
    std::optional<SandboxListing> List(TreePath path) const;

    // Opens or creates the plain file at path for access as creation says;
    // a new file gets the system's default rights (0666 less the umask on
    // POSIX, the inherited ones on Windows). Its own name is never followed as a link, only a plain file is ever
    // opened, and opening never waits for a peer (a FIFO cannot stall it).
    // None for the root, when anything on the way is refused, or on error.
    std::optional<SandboxFile> OpenFile(TreePath path, FileAccess access, FileCreation creation) const;

    // Whether path exists, or may be read, written or both, as check asks,
    // judged with the process's effective rights; false when its last name
    // is a link.
    bool Access(TreePath path, AccessCheck check) const;

    // Creates the directory path, one level, with the system's default
    // rights (0777 less the umask on POSIX); false for the root, when it
    // exists, when its parent cannot be reached or it cannot be made.
    bool MakeDirectory(TreePath path) const;

private:
    struct State;
    explicit SandboxTree(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace vemo::platform

#endif
