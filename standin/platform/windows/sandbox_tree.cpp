// Windows backend of the sandbox's file access. Nothing here runs it: it is
// cross-built as a check, and kept plain so that it can be judged by reading.
//
// Windows has no lookup relative to an open directory in its plain API, so a
// place is reached by its full path, built from the root's. What keeps that
// beneath the root:
// - the root's path is its final one, in the "\\?\" form that Windows takes
//   as it is: no name is read as a device (NUL, CON, COM1) and no trailing
//   dot or space is dropped;
// - every name is a plain name (the contract's rule, plus the characters
//   Windows refuses in names, ':' among them);
// - every directory from the root down is opened in turn, checked to be a
//   directory and no reparse point, and held open without delete sharing
//   until the call is done, so none of them can be renamed, removed or
//   swapped for a link meanwhile;
// - the last name is opened with FILE_FLAG_OPEN_REPARSE_POINT, so it is
//   never followed, and checked before anything is done with it.
// No reparse point is ever followed, so LinkPolicy::kFollowWithinRoot acts
// as kFollowNone here: the plain API cannot keep a link's target beneath
// the root.
#include "standin/platform/sandbox_files.h"
#include "standin/platform/windows/native_handle.h"
#include "standin/platform/windows/sandbox_listing_state.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace vemo::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Held directories grant no delete sharing. Traverse is asked for, not
// attributes alone, because only an open that asks for data access takes
// part in sharing at all.
constexpr DWORD kHoldAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

SystemHandle Own(HANDLE handle) { return SystemHandle(reinterpret_cast<std::intptr_t>(handle)); }

// A device's name (CON, NUL, COM1...), alone or before an extension.
bool IsDeviceName(const std::string& name)
{
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
        return true;
    }
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// Also refused: what the ordinary API reads otherwise, so that every file
// made here can be reached, renamed and removed by other programs: device
// names, and a trailing dot or space, which that API drops.
bool IsPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) return false;
    }
    return name.back() != '.' && name.back() != ' ' && !IsDeviceName(name);
}

bool AllPlainNames(TreePath path)
{
    for (const std::string& name : path) {
        if (!IsPlainName(name)) return false;
    }
    return true;
}

std::optional<DWORD> AttributesOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return info.dwFileAttributes;
}

bool IsDirectoryNotLink(HANDLE handle)
{
    const std::optional<DWORD> attributes = AttributesOf(handle);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsPlainFile(HANDLE handle)
{
    if (GetFileType(handle) != FILE_TYPE_DISK) return false;
    const std::optional<DWORD> attributes = AttributesOf(handle);
    return attributes && (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The directory at path, held so that it can be neither renamed nor removed;
// a reparse point there is opened as itself.
SystemHandle HoldDirectory(const std::string& path)
{
    return Own(CreateFileA(path.c_str(), kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Empties an open plain file through a second handle of the same file, with
// write access: a file opened for reading alone is emptied too, as on POSIX,
// and the caller's handle gains no right. ReOpenFile does not look the name
// up again.
bool Empty(HANDLE file)
{
    const SystemHandle writer = Own(ReOpenFile(file, GENERIC_WRITE, kShareAll, 0));
    return writer.Valid() && SetEndOfFile(Native(writer)) != 0;
}

// The final path of an open directory in the "\\?\" form, without a
// trailing separator; none on error.
std::optional<std::string> FinalPath(HANDLE directory)
{
    std::string path(MAX_PATH, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleA(directory, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::nullopt;
        if (length < path.size()) {
            path.resize(length);
            if (path.rfind("\\\\?\\", 0) != 0) return std::nullopt;
            if (path.back() == '\\') path.pop_back();
            return path;
        }
        // Too small: length is the room needed, its NUL included.
        path.assign(length, '\0');
    }
    return std::nullopt;
}

// Directories held from the root down, and the full path of the last.
struct HeldPath {
    std::vector<SystemHandle> held;
    std::string path;
};

}  // namespace

struct SandboxTree::State {
    State(SystemHandle opened, std::string path) : root(std::move(opened)), rootPath(std::move(path)) {}

    // Holds each directory of path in turn, each checked to be a directory
    // and no reparse point; none when one is not. Names are checked by the
    // callers.
    std::optional<HeldPath> Hold(TreePath path) const
    {
        HeldPath held;
        held.path = rootPath;
        for (const std::string& name : path) {
            held.path += '\\';
            held.path += name;
            SystemHandle directory = HoldDirectory(held.path);
            if (!directory.Valid() || !IsDirectoryNotLink(Native(directory))) return std::nullopt;
            held.held.push_back(std::move(directory));
        }
        return held;
    }

    // Held for the tree's life, so that the root stays where rootPath says.
    const SystemHandle root;
    const std::string rootPath;
};

SandboxTree::SandboxTree(std::unique_ptr<State> state) : state_(std::move(state)) {}
SandboxTree::SandboxTree(SandboxTree&& other) noexcept = default;
SandboxTree& SandboxTree::operator=(SandboxTree&& other) noexcept = default;
SandboxTree::~SandboxTree() = default;

std::optional<SandboxTree> SandboxTree::Open(const std::string& directory, LinkPolicy, std::error_code& error)
{
    const auto fail = [&error](DWORD code) {
        error = std::error_code(static_cast<int>(code), std::system_category());
        return std::nullopt;
    };
    // Links in the root's own path are the operator's and are followed.
    SystemHandle root = Own(CreateFileA(directory.c_str(), kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!root.Valid()) return fail(GetLastError());
    const std::optional<DWORD> attributes = AttributesOf(Native(root));
    if (!attributes) return fail(GetLastError());
    if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(ERROR_DIRECTORY);
    std::optional<std::string> path = FinalPath(Native(root));
    if (!path) return fail(ERROR_BAD_PATHNAME);
    return SandboxTree(std::make_unique<State>(std::move(root), std::move(*path)));
}

bool SandboxTree::IsDirectory(TreePath path) const { return AllPlainNames(path) && state_->Hold(path).has_value(); }

std::optional<SandboxListing> SandboxTree::List(TreePath path) const
{
    if (!AllPlainNames(path)) return std::nullopt;
    // Made first, so that nothing can fail between starting the search and
    // handing it to its owner.
    auto listing = std::make_unique<SandboxListing::State>();
    const std::optional<HeldPath> held = state_->Hold(path);
    if (!held) return std::nullopt;
    const std::string pattern = held->path + "\\*";
    listing->find = FindFirstFileA(pattern.c_str(), &listing->data);
    if (listing->find == INVALID_HANDLE_VALUE) {
        // Only a drive's root can hold no entry at all, not even "." and "..".
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;
        listing->ended = true;
    } else {
        listing->pending = true;
    }
    return SandboxListing(std::move(listing));
}

std::optional<SandboxFile> SandboxTree::OpenFile(TreePath path, FileAccess access, FileCreation creation) const
{
    if (path.empty() || !AllPlainNames(path)) return std::nullopt;
    // Emptying waits until the file is known to be a plain file, so that
    // nothing else is ever emptied or replaced.
    DWORD disposition = OPEN_EXISTING;
    bool empty = false;
    switch (creation) {
    case FileCreation::kCreateNew: disposition = CREATE_NEW; break;
    case FileCreation::kCreateAlways:
        disposition = OPEN_ALWAYS;
        empty = true;
        break;
    case FileCreation::kOpenExisting: disposition = OPEN_EXISTING; break;
    case FileCreation::kOpenAlways: disposition = OPEN_ALWAYS; break;
    case FileCreation::kTruncateExisting:
        disposition = OPEN_EXISTING;
        empty = true;
        break;
    default: return std::nullopt;
    }
    DWORD desired = FILE_READ_ATTRIBUTES;
    if (access.read) desired |= GENERIC_READ;
    if (access.write) desired |= GENERIC_WRITE;
    const std::optional<HeldPath> held = state_->Hold(path.first(path.size() - 1));
    if (!held) return std::nullopt;
    const std::string file = held->path + '\\' + path.back();
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
    SystemHandle opened = Own(CreateFileA(file.c_str(), desired, kShareAll, nullptr, disposition,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened.Valid() || !IsPlainFile(Native(opened))) return std::nullopt;
    if (empty && !Empty(Native(opened))) return std::nullopt;
    return SandboxFile(std::move(opened));
}

bool SandboxTree::Access(TreePath path, AccessCheck check) const
{
    DWORD desired = FILE_READ_ATTRIBUTES;
    switch (check) {
    case AccessCheck::kExists: desired = FILE_READ_ATTRIBUTES; break;
    case AccessCheck::kRead: desired = GENERIC_READ; break;
    case AccessCheck::kWrite: desired = GENERIC_WRITE; break;
    case AccessCheck::kReadWrite: desired = GENERIC_READ | GENERIC_WRITE; break;
    default: return false;
    }
    if (!AllPlainNames(path)) return false;
    const std::optional<HeldPath> held = state_->Hold(path.empty() ? path : path.first(path.size() - 1));
    if (!held) return false;
    const std::string target = path.empty() ? held->path : held->path + '\\' + path.back();
    // An open that asks for the rights is the system's own answer to whether
    // they are granted; the open itself changes nothing.
    const SystemHandle opened = Own(CreateFileA(target.c_str(), desired, kShareAll, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened.Valid()) return false;
    const std::optional<DWORD> attributes = AttributesOf(Native(opened));
    return attributes && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool SandboxTree::MakeDirectory(TreePath path) const
{
    if (path.empty() || !AllPlainNames(path)) return false;
    const std::optional<HeldPath> held = state_->Hold(path.first(path.size() - 1));
    if (!held) return false;
    const std::string directory = held->path + '\\' + path.back();
    return CreateDirectoryA(directory.c_str(), nullptr) != 0;
}

}  // namespace vemo::platform
