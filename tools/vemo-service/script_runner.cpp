#include "tools/vemo-service/script_runner.h"

#include "standin/platform/child_process.h"
#include "standin/service/sandbox/file_sandbox.h"
#include "standin/service/stand_in_service.h"
#include "tools/vemo-service/message_description.h"
#include "tools/vemo-service/run_surroundings.h"
#include "transport/protocol.h"

#include <toml.hpp>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace vemo::tools {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A script that cannot be carried out as written.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::chrono::milliseconds Milliseconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Seconds(const toml::value& step, const char* key, double fallback)
{
    if (!step.contains(key)) return fallback;
    const toml::value& v = step.at(key);
    const double seconds = v.is_integer() ? static_cast<double>(v.as_integer()) : toml::get<double>(v);
    std::string error;
    double checked = 0;
    if (!ParseSeconds(key, std::to_string(seconds), true, checked, error)) throw ScriptError(error);
    return checked;
}

// A TOML value as the JSON value a message field is compared with.
json ToJson(const toml::value& v)
{
    if (v.is_boolean()) return v.as_boolean();
    if (v.is_integer()) return v.as_integer();
    if (v.is_floating()) return v.as_floating();
    if (v.is_string()) return v.as_string().str;
    throw ScriptError("field values must be numbers, texts or true/false");
}

bool FieldsMatch(const json& fields, const json& expected)
{
    for (const auto& [key, value] : expected.items()) {
        if (!fields.contains(key) || fields[key] != value) return false;
    }
    return true;
}

std::string Compact(const json& fields) { return fields.dump(-1, ' ', false, json::error_handler_t::replace); }

// Every message the component sent, described, with a wait for more.
class Inbox {
public:
    struct Entry {
        std::string name;
        json fields;
    };

    void Add(const Description& d, bool declined)
    {
        Entry entry{d.name, d.fields};
        if (declined) entry.fields["declined"] = true;
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
        arrived_.notify_all();
    }

    // The index of the first entry from index from on with that name and
    // fields, waiting until deadline.
    std::optional<std::size_t> Find(const std::string& name, const json& fields, std::size_t from,
                                    Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            for (std::size_t i = from; i < entries_.size(); ++i) {
                if (entries_[i].name == name && FieldsMatch(entries_[i].fields, fields)) return i;
            }
            if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
                for (std::size_t i = from; i < entries_.size(); ++i) {
                    if (entries_[i].name == name && FieldsMatch(entries_[i].fields, fields)) return i;
                }
                return std::nullopt;
            }
        }
    }

    // What came with that name from index from on, for a failure message.
    std::string Seen(const std::string& name, std::size_t from) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string seen;
        int shown = 0;
        for (std::size_t i = from; i < entries_.size() && shown < 3; ++i) {
            if (entries_[i].name != name) continue;
            seen += (shown++ ? "; " : "") + Compact(entries_[i].fields);
        }
        return seen.empty() ? "no " + name + " message came" : "came: " + seen;
    }

    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Entry> entries_;
};

std::string StepName(const toml::value& step)
{
    static const char* const kActions[] = {"attach",    "expect", "absent", "forward", "query",
                                           "misbehave", "wait",   "stop",   "exit"};
    std::string text;
    for (const char* action : kActions) {
        if (!step.contains(action)) continue;
        text = action;
        const toml::value& v = step.at(action);
        if (v.is_string())
            text += " " + v.as_string().str;
        else if (v.is_integer())
            text += " " + std::to_string(v.as_integer());
        break;
    }
    if (text.empty())
        throw ScriptError(
            "a step needs one of attach, expect, absent, forward, query, misbehave, "
            "wait, stop or exit");
    if (step.contains("fields")) {
        json fields = json::object();
        for (const auto& [key, value] : step.at("fields").as_table()) fields[key] = ToJson(value);
        text += " " + Compact(fields);
    }
    return text;
}

class ScriptRun {
public:
    ScriptRun(const RunOptions& options, const toml::value& script, std::FILE* out)
        : o_(options), script_(script), out_(out)
    {}

    std::vector<StepResult> Run()
    {
        RunSurroundings surroundings(o_);
        if (!surroundings.Warning().empty())
            std::fprintf(stderr, "vemo-service: warning: %s\n", surroundings.Warning().c_str());
        service::FileSandbox& sandbox = surroundings.sandbox();
        service::ServiceEndpoint endpoint(surroundings.endpointOptions());
        endpoint_ = &endpoint;
        endpoint.messages().setCallback([this](const service::ReceivedMessage& m) {
            if (IsFileRequest(m.code) || m.isProbe()) return;
            Description d = Describe(m);
            if (m.code == kCustomCommandMessage) AddCustomReply(m, d);
            inbox_.Add(d, m.answer == service::HeaderAnswer::kDeclined);
        });
        endpoint.setFileRequestHandler([this, &sandbox](const service::ReceivedMessage& m) {
            std::vector<std::uint8_t> reply = sandbox.handle(m.code, ViewRecord(m.block.data(), m.block.size()));
            Description d = Describe(m);
            DescribeFileReply(m.code, service::DecodeRecord(reply), d.fields);
            inbox_.Add(d, false);
            return std::optional<std::vector<std::uint8_t>>(std::move(reply));
        });
        if (script_.contains("service") && script_.at("service").contains("replies")) {
            for (const auto& [name, text] : script_.at("service").at("replies").as_table()) {
                const std::string reply = toml::get<std::string>(text);
                replies_[name] = service::CustomReply::bytes({reply.begin(), reply.end()});
                endpoint.setCustomReply(name, replies_[name]);
            }
        }

        std::vector<StepResult> results;
        const auto& steps = toml::find(script_, "step").as_array();
        bool failed = false;
        {
            StepResult start;
            start.name = "0 start " + o_.command[0];
            const auto begun = Clock::now();
            std::string why = endpoint.start() ? StartComponent() : "cannot serve " + endpoint.name();
            start.seconds = SecondsSince(begun);
            failed = !why.empty();
            Report(start, why);
            results.push_back(start);
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            StepResult result;
            result.name = std::to_string(i + 1) + " " + StepName(steps[i]);
            if (failed) {
                results.push_back(result);
                continue;
            }
            const auto begun = Clock::now();
            std::string why;
            if (platform::InterruptCount() > 0)
                why = "interrupted";
            else
                why = Step(steps[i]);
            result.seconds = SecondsSince(begun);
            failed = !why.empty();
            Report(result, why);
            results.push_back(result);
        }
        Finish();
        endpoint_ = nullptr;
        endpoint.stop();
        return results;
    }

private:
    void Report(StepResult& result, const std::string& why)
    {
        result.outcome = why.empty() ? StepResult::Outcome::kPassed : StepResult::Outcome::kFailed;
        result.message = why;
        std::fprintf(out_, "%s  %s  (%.2f s)\n", why.empty() ? "PASS" : "FAIL", result.name.c_str(), result.seconds);
        if (!why.empty()) std::fprintf(out_, "      %s\n", why.c_str());
        std::fflush(out_);
    }

    // The reply the endpoint sends for this command, as field "reply".
    void AddCustomReply(const service::ReceivedMessage& m, Description& d) const
    {
        service::CustomReply how = service::CustomReply::echo();
        if (const auto name = m.text(1001)) {
            if (const auto it = replies_.find(*name); it != replies_.end()) how = it->second;
        }
        const auto reply = service::BuildCustomReply(how, m);
        if (const auto bytes = reply ? service::DecodeRecord(*reply).raw(1001) : std::nullopt) {
            d.fields["reply"] = std::string(bytes->begin(), bytes->end());
        }
    }

    std::string StartComponent()
    {
        serverName_ = "vemo_component_" + RandomSuffix();
        std::vector<std::string> arguments(o_.command.begin() + 1, o_.command.end());
        arguments.push_back("/ipcservname=" + serverName_);
        std::string error;
        // The steps' lines keep standard output to themselves.
        child_ = platform::ChildProcess::Start(o_.command[0], arguments, error, platform::ChildOutput::kStandardError);
        if (!child_) return error;
        const auto deadline = Clock::now() + Milliseconds(o_.serverTimeout);
        while (Clock::now() < deadline) {
            if (link_.connect(serverName_, 200)) return "";
            if (child_->WaitFor(0ms)) return "the component ended before its server appeared";
        }
        return "the component's server did not appear within " + std::to_string(o_.serverTimeout) + " s";
    }

    // Carries out one step; empty when it passed, else why it failed.
    std::string Step(const toml::value& step)
    {
        const auto deadline = Clock::now() + Milliseconds(Seconds(step, "within", 5));
        if (step.contains("attach")) return Attach(step);
        if (step.contains("expect") || step.contains("absent")) {
            const bool absent = step.contains("absent");
            const std::string name = toml::get<std::string>(step.at(absent ? "absent" : "expect"));
            json fields = json::object();
            if (step.contains("fields")) {
                for (const auto& [key, value] : step.at("fields").as_table()) fields[key] = ToJson(value);
            }
            if (absent) {
                const auto found = inbox_.Find(name, fields, 0, Clock::now());
                return found ? "it came (message " + std::to_string(*found + 1) + ")" : "";
            }
            const auto found = inbox_.Find(name, fields, cursor_, deadline);
            if (!found) return "none within " + Format(Seconds(step, "within", 5)) + "; " + inbox_.Seen(name, cursor_);
            cursor_ = *found + 1;
            return "";
        }
        if (step.contains("forward")) {
            std::uint32_t code = static_cast<std::uint32_t>(toml::get<std::int64_t>(step.at("forward")));
            if (code < 0x100) code += kCommandBase;
            if (!IsForwardedCommand(code)) throw ScriptError("forward: CODE must be 3, 4, 6, 7 or 8");
            service::RecordWriter record(code);
            if (step.contains("text")) record.text(1001, toml::get<std::string>(step.at("text")));
            const std::uint32_t r = link_.forward(code, record.finish());
            return r == 0 ? "" : "the component did not accept it (exchange result " + std::to_string(r) + ")";
        }
        if (step.contains("query")) {
            const auto status = link_.queryStatus();
            if (!status) return "no answer to the status query";
            const toml::value& want = step.at("query");
            if (want.is_integer() && static_cast<std::int64_t>(*status) != want.as_integer()) {
                return "the component answered status " + std::to_string(*status);
            }
            return "";
        }
        if (step.contains("misbehave")) return Misbehave(step);
        if (step.contains("wait")) {
            const auto until = Clock::now() + Milliseconds(Seconds(step, "wait", 0));
            while (Clock::now() < until && platform::InterruptCount() == 0) std::this_thread::sleep_for(20ms);
            return "";
        }
        if (step.contains("stop")) {
            stopped_ = true;
            const std::uint32_t r = link_.stop();
            return r == 0 ? ""
                          : "the component did not accept the stop command (exchange result " + std::to_string(r) + ")";
        }
        if (step.contains("exit")) {
            const std::int64_t want = toml::get<std::int64_t>(step.at("exit"));
            if (!child_->WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
                return "still running after " + Format(Seconds(step, "within", 5));
            }
            const platform::ChildExit exit = child_->Exit();
            if (exit.signalled) return "ended by signal " + std::to_string(exit.code);
            if (exit.code != want) return "exited with status " + std::to_string(exit.code);
            return "";
        }
        throw ScriptError("unknown step");
    }

    std::string Attach(const toml::value& step)
    {
        std::vector<service::ListedAlert> alerts;
        if (step.contains("alerts")) {
            for (const toml::value& a : step.at("alerts").as_array()) {
                service::ListedAlert alert;
                alert.id = static_cast<std::uint32_t>(toml::find<std::int64_t>(a, "id"));
                alert.enabled = toml::find_or<bool>(a, "enabled", true) ? 1 : 0;
                alert.name = toml::find_or<std::string>(a, "name", "");
                alerts.push_back(alert);
            }
        }
        const std::size_t before = endpoint_->messages().count();
        const std::uint32_t r = link_.attach(toml::get<std::string>(step.at("attach")), alerts);
        if (r != 0) return "the component did not accept the attach (exchange result " + std::to_string(r) + ")";
        if (!endpoint_->messages().waitFor(service::WithCode(kStatisticsMessage), 3s, before)) {
            return "no statistics report followed the attach: the component registered no attach callback, so "
                   "the library ignores the attach";
        }
        return "";
    }

    std::string Misbehave(const toml::value& step)
    {
        const std::string how = toml::get<std::string>(step.at("misbehave"));
        if (how == "decline")
            endpoint_->declineAllCommands(true);
        else if (how == "decline-data")
            endpoint_->declineDataHeaders(true);
        else if (how == "stall")
            endpoint_->stallFor(Milliseconds(Seconds(step, "seconds", 1)));
        else if (how == "close")
            endpoint_->closeOnNextHeader();
        else if (how == "behave") {
            endpoint_->declineAllCommands(false);
            endpoint_->declineDataHeaders(false);
        } else {
            throw ScriptError("misbehave: expected decline, decline-data, stall, close or behave");
        }
        return "";
    }

    // Whatever the steps did, the component ends with the run.
    void Finish()
    {
        if (!child_) return;
        if (!child_->WaitFor(0ms)) {
            if (!stopped_ && link_.connected()) link_.stop();
            if (!child_->WaitFor(Milliseconds(o_.grace))) {
                child_->Terminate();
                if (!child_->WaitFor(2s)) child_->Kill();
                child_->WaitFor(5s);
            }
        }
        link_.close();
    }

    static std::string Format(double seconds)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g s", seconds);
        return text;
    }

    const RunOptions& o_;
    const toml::value& script_;
    std::FILE* out_;
    Inbox inbox_;
    std::map<std::string, service::CustomReply> replies_;
    std::size_t cursor_ = 0;
    bool stopped_ = false;
    std::string serverName_;
    service::ServiceEndpoint* endpoint_ = nullptr;
    std::unique_ptr<platform::ChildProcess> child_;
    service::ComponentLink link_;
};

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 allows no other control characters.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += '?';
            else
                out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string JunitReport(const std::string& suite, const std::vector<StepResult>& results, double seconds)
{
    int failures = 0, skipped = 0;
    for (const StepResult& r : results) {
        failures += r.outcome == StepResult::Outcome::kFailed;
        skipped += r.outcome == StepResult::Outcome::kSkipped;
    }
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite name=\"" +
                      XmlEscaped(suite) + "\" tests=\"" + std::to_string(results.size()) + "\" failures=\"" +
                      std::to_string(failures) + "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"" +
                      time + "\">\n";
    for (const StepResult& r : results) {
        std::snprintf(time, sizeof time, "%.3f", r.seconds);
        xml += "    <testcase classname=\"" + XmlEscaped(suite) + "\" name=\"" + XmlEscaped(r.name) + "\" time=\"" +
               time + "\"";
        if (r.outcome == StepResult::Outcome::kPassed) {
            xml += "/>\n";
        } else if (r.outcome == StepResult::Outcome::kSkipped) {
            xml += ">\n      <skipped message=\"an earlier step failed\"/>\n    </testcase>\n";
        } else {
            xml += ">\n      <failure message=\"" + XmlEscaped(r.message) + "\"/>\n    </testcase>\n";
        }
    }
    return xml + "  </testsuite>\n</testsuites>\n";
}

int RunScript(const RunOptions& options, std::FILE* out)
{
    toml::value script;
    try {
        script = toml::parse(options.script);
        if (!script.contains("step") || !script.at("step").is_array()) {
            throw ScriptError("no [[step]] tables");
        }
        for (const toml::value& step : script.at("step").as_array()) StepName(step);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vemo-service: %s: %s\n", options.script.c_str(), e.what());
        return kExitUsage;
    }
    const auto begun = Clock::now();
    std::vector<StepResult> results;
    try {
        results = ScriptRun(options, script, out).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vemo-service: %s: %s\n", options.script.c_str(), e.what());
        return kExitUsage;
    }
    int passed = 0, failed = 0;
    for (const StepResult& r : results) {
        passed += r.outcome == StepResult::Outcome::kPassed;
        failed += r.outcome == StepResult::Outcome::kFailed;
    }
    std::fprintf(out, "%s: %d of %zu steps passed%s\n", options.script.c_str(), passed, results.size(),
                 failed ? " (FAILED)" : "");
    std::fflush(out);
    if (!options.junit.empty()) {
        std::ofstream xml(options.junit);
        xml << JunitReport(std::filesystem::path(options.script).stem().string(), results, SecondsSince(begun));
        if (!xml) {
            std::fprintf(stderr, "vemo-service: --junit %s: cannot be written\n", options.junit.c_str());
            return kExitFailure;
        }
    }
    return failed == 0 && passed == static_cast<int>(results.size()) ? 0 : kExitFailure;
}

}  // namespace vemo::tools
