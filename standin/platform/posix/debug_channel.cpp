#include "standin/platform/debug_channel.h"

namespace vemo::platform {

// A fault of a component here ends it with a signal, which the trace shows;
// nothing is written for a debugger.
std::unique_ptr<DebugChannelReader> DebugChannelReader::Start(LineHandler, std::string& why)
{
    why.clear();
    return nullptr;
}

}  // namespace vemo::platform
