// What a listing holds on POSIX, shared by the tree that starts it and the
// listing that reads it.
#ifndef VEMO_PLATFORM_POSIX_TOOLS_SANDBOX_LISTING_STATE_H
#define VEMO_PLATFORM_POSIX_TOOLS_SANDBOX_LISTING_STATE_H

#include "standin/platform/sandbox_files.h"

#include <dirent.h>

namespace vemo::platform {

struct SandboxListing::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (dir != nullptr) ::closedir(dir);
    }

    // The stream owns the directory's descriptor.
    DIR* dir = nullptr;
};

}  // namespace vemo::platform

#endif
