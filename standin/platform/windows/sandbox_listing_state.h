// What a listing holds on Windows, shared by the tree that starts it and the
// listing that reads it. Nothing here runs it: it is cross-built as a check,
// and kept plain so that it can be judged by reading.
#ifndef VEMO_PLATFORM_WINDOWS_TOOLS_SANDBOX_LISTING_STATE_H
#define VEMO_PLATFORM_WINDOWS_TOOLS_SANDBOX_LISTING_STATE_H

#include "standin/platform/sandbox_files.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vemo::platform {

struct SandboxListing::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
    }

    // The search; none for a directory that holds no entry at all.
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA data{};
    // data holds the first entry, not given out yet.
    bool pending = false;
    bool ended = false;
};

}  // namespace vemo::platform

#endif
