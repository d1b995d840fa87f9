// Windows backend of the sandbox's file access. Nothing here runs it: it is
// cross-built as a check, and kept plain so that it can be judged by reading.
#include "standin/platform/windows/sandbox_listing_state.h"

#include <cstring>

namespace vemo::platform {

SandboxListing::SandboxListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
SandboxListing::SandboxListing(SandboxListing&& other) noexcept = default;
SandboxListing& SandboxListing::operator=(SandboxListing&& other) noexcept = default;
SandboxListing::~SandboxListing() = default;

std::optional<ListedEntry> SandboxListing::Next(const std::function<bool(std::string_view name)>& wanted)
{
    State& state = *state_;
    for (;;) {
        if (!state.pending) {
            if (state.ended || state.find == INVALID_HANDLE_VALUE || !FindNextFileA(state.find, &state.data)) {
                state.ended = true;
                return std::nullopt;
            }
        }
        state.pending = false;
        const WIN32_FIND_DATAA& data = state.data;
        const std::string name(data.cFileName, strnlen(data.cFileName, sizeof data.cFileName));
        if (name == "." || name == "..") continue;
        if (!wanted(name)) continue;
        // The search tells each entry's kind and size with its name, as it
        // is on disk: a reparse point is never followed.
        ListedEntry found;
        found.name = name;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            found.kind = EntryKind::kLink;
        } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            found.kind = EntryKind::kDirectory;
        } else {
            found.kind = EntryKind::kFile;
            found.size = static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
        }
        return found;
    }
}

}  // namespace vemo::platform
