/*
 * Turns component messages and service actions into single lines, as padded text or JSON, for a
 * file or a sink. Both public calls end in Line, which stamps, formats and writes under one lock,
 * so lines from several threads never mix. The first failed write marks the trace broken, and
 * later calls return without writing.
 */
#include "tools/vemo-service/trace.h"

#include <chrono>
#include <ctime>

namespace vemo::tools {

namespace {

// hh:mm:ss.mmm in local time. Called under the trace's lock, which also
// covers the shared buffer of localtime.
std::string Now()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char text[32] = "??:??:??";
    if (const std::tm* local = std::localtime(&seconds)) std::strftime(text, sizeof text, "%H:%M:%S", local);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03d", text, static_cast<int>(millis));
    return out;
}

}  // namespace

void Trace::Component(const Description& d) { Line("component", d.name, d.text, d.fields); }

void Trace::Service(const std::string& action, const std::string& text, const nlohmann::json& fields)
{
    Line("service", action, text, fields);
}

void Trace::Line(const char* source, const std::string& name, const std::string& text, nlohmann::json fields)
{
    // Held through the write too, so a sink must not call back into this trace.
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_.load()) return;
    const std::string time = Now();
    std::string out;
    if (json_) {
        nlohmann::json line = {{"time", time}, {"source", source}, {"message", name}, {"text", text}};
        if (!fields.empty()) line["fields"] = std::move(fields);
        // Component texts are bytes from outside: never let them break the
        // line's encoding.
        out = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else {
        // The mark sets service lines apart: action "error" prints as "> error", a component
        // message as its bare name.
        const std::string label = std::string(source[0] == 's' ? "> " : "") + name;
        char head[64];
        std::snprintf(head, sizeof head, "%s  %-20s ", time.c_str(), label.c_str());
        out = head + text + "\n";
    }
    // Flushing each line lets a reader of a pipe see it at once and brings a write error out here.
    const bool written =
        sink_ ? sink_(out) : std::fwrite(out.data(), 1, out.size(), out_) == out.size() && std::fflush(out_) == 0;
    if (!written) broken_.store(true);
}

}  // namespace vemo::tools
