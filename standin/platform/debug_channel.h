// The system's debug-output channel, where the programs of a session write
// lines for a debugger to see (OutputDebugStringA on Windows; elsewhere a
// datagram socket that the reader makes and hands down to the programs it
// starts, named by VEMO_DEBUG_FD): for the developer tools, which show what
// the client library says there.
// standin/platform/posix/ and standin/platform/windows/ define the same
// symbols.
#ifndef VEMO_PLATFORM_TOOLS_DEBUG_CHANNEL_H
#define VEMO_PLATFORM_TOOLS_DEBUG_CHANNEL_H

#include <functional>
#include <memory>
#include <string>

namespace vemo::platform {

class DebugChannelReader {
public:
    // Called on the reader's own thread for each line, with the id of the
    // process that wrote it. The writer waits until it returns.
    using LineHandler = std::function<void(int processId, const std::string& line)>;

    // Starts reading the channel. Null when it cannot be read: with why
    // empty where the system has no such channel, else with the reason, for
    // one that another reader (a debugger, a debug-output viewer, another
    // vemo-service) holds, since each line reaches one reader only.
    // Programs started afterwards write to this reader.
    static std::unique_ptr<DebugChannelReader> Start(LineHandler handler, std::string& why);

    // Returns once every line written before the call has been handed to
    // the handler.
    virtual void Flush() = 0;

    // Hands on what was written so far, then stops reading; lines written
    // afterwards reach no one.
    virtual ~DebugChannelReader() = default;
};

}  // namespace vemo::platform

#endif
