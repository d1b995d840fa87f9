// The trace of a run: one line per message or action, as it happens, in
// text for a person or as one JSON object a line for a script.
#ifndef VEMO_TOOLS_TRACE_H
#define VEMO_TOOLS_TRACE_H

#include "tools/vemo-service/message_description.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace vemo::tools {

class Trace {
public:
    Trace(std::FILE* out, bool json) : out_(out), json_(json) {}
    // Hands each line, with its newline, to sink instead; a sink that gives
    // false breaks the trace like a failed write.
    Trace(std::function<bool(const std::string&)> sink, bool json) : out_(nullptr), sink_(std::move(sink)), json_(json)
    {}

    // A message the component sent.
    void Component(const Description& description);
    // Something the service did or saw: an attach, a reply, the end of the
    // component.
    void Service(const std::string& action, const std::string& text,
                 const nlohmann::json& fields = nlohmann::json::object());

    /** True once a line could not be written (a closed pipe, a full disk):
     *  the run then ends, and nothing more is written. */
    bool Broken() const { return broken_.load(); }

private:
    void Line(const char* source, const std::string& name, const std::string& text, nlohmann::json fields);

    std::mutex mutex_;
    std::FILE* out_;
    std::function<bool(const std::string&)> sink_;
    bool json_;
    std::atomic<bool> broken_{false};
};

}  // namespace vemo::tools

#endif
