// Listens to what the client library in the component says on the
// debugger channel, from before the component starts: a fault in its very
// first callback is seen too.
#ifndef VEMO_TOOLS_LIBRARY_LISTENER_H
#define VEMO_TOOLS_LIBRARY_LISTENER_H

#include "standin/platform/debug_channel.h"
#include "tools/vemo-service/message_description.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vemo::tools {

class LibraryListener {
public:
    // Called on the channel's thread with each line of the followed process.
    using Sink = std::function<void(const Description&)>;

    // Starts listening; made before the component starts, so that it
    // inherits the channel where the system needs that.
    explicit LibraryListener(Sink sink);
    ~LibraryListener();

    // Why nothing can be heard (another reader holds the channel), or empty.
    const std::string& Why() const { return why_; }

    // Hands on the lines of this process, those it wrote before too; lines
    // of other processes are not ours to show.
    void Follow(int processId);

    // Returns once every line written before the call has reached the sink.
    void Flush();

    // Stops listening, after what was written so far has reached the sink.
    void Stop();

private:
    void Heard(int processId, const std::string& line);

    Sink sink_;
    std::string why_;
    std::mutex mutex_;
    int followed_ = -1;
    std::vector<std::pair<int, std::string>> early_;  // lines heard before Follow
    std::unique_ptr<platform::DebugChannelReader> reader_;
};

}  // namespace vemo::tools

#endif
