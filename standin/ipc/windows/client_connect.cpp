#include "client_connect.h"

#include "connection_impl.h"

#include "pipe_name.h"
#include "pipe_security.h"
#include "unique_handle.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vemo::ipc {

std::shared_ptr<Connection> ConnectToServer(const char* name, std::uint32_t timeoutMs)
{
    const auto pipeName = PipeName(name);
    if (!pipeName) {
        return nullptr;
    }
    const Deadline deadline(timeoutMs);
    // Short first pauses catch a server that is just starting or taking in
    // another client; the longer later ones keep a long wait cheap.
    auto pause = std::chrono::milliseconds(1);
    constexpr auto kLongestPause = std::chrono::milliseconds(20);
    for (;;) {
        // Identification only: the server may learn who this is, but may
        // not act as this user.
        UniqueHandle pipe(::CreateFileA(pipeName->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                        nullptr));
        if (pipe.Valid()) {
            if (!IsTrustedServer(pipe.Get())) {
                return nullptr;
            }
            return Connection::Impl::Adopt(std::move(pipe));
        }
        const DWORD error = ::GetLastError();
        // No server yet, or every instance busy for a moment.
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) || deadline.Expired()) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(pause, deadline.Remaining()));
        pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
    }
}

}  // namespace vemo::ipc
