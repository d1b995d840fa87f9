#include "tools/vemo-service/script_runner.h"

#include "standin/platform/child_process.h"
#include "standin/service/sandbox/file_sandbox.h"
#include "standin/service/stand_in_service.h"
#include "tools/vemo-service/component_end.h"
#include "tools/vemo-service/library_listener.h"
#include "tools/vemo-service/message_description.h"
#include "tools/vemo-service/run_surroundings.h"
#include "tools/vemo-service/script_check.h"
#include "tools/vemo-service/script_files.h"
#include "tools/vemo-service/tool_error.h"
#include "tools/vemo-service/trace.h"
#include "transport/protocol.h"

#include <toml.hpp>

#include <chrono>
#include <ctime>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace vemo::tools {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Anything below a millisecond is cut off, not rounded: 1.5 gives 1500 ms and 0.0009 gives 0.
std::chrono::milliseconds Milliseconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A key the script check has let through as a number of seconds.
double StepSeconds(const toml::value& step, const char* key, double fallback)
{
    if (!step.contains(key)) return fallback;
    const toml::value& v = step.at(key);
    // TOML keeps 2 and 2.0 apart, and reading an integer with as_floating would throw.
    return v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_floating();
}

// %g drops trailing zeros, so 5 reads "5 s" and 0.25 reads "0.25 s".
std::string Format(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// A TOML value as the JSON value a message field is compared with.
json ToJson(const toml::value& v)
{
    if (v.is_boolean()) return v.as_boolean();
    if (v.is_integer()) return v.as_integer();
    if (v.is_floating()) return v.as_floating();
    // The script check lets only integers, booleans and texts through as fields, so what is left
    // here is a text.
    return v.as_string().str;
}

// A step without fields gives an empty object, which FieldsMatch finds in every message, so that
// only the name counts.
json Fields(const toml::value& step)
{
    json fields = json::object();
    if (step.contains("fields")) {
        for (const auto& [key, value] : step.at("fields").as_table()) fields[key] = ToJson(value);
    }
    return fields;
}

// Only the expected fields are compared; others in the message do not matter. The contains test
// has to come first, because [] on a const object must not be given a key that is missing.
bool FieldsMatch(const json& fields, const json& expected)
{
    for (const auto& [key, value] : expected.items()) {
        if (!fields.contains(key) || fields[key] != value) return false;
    }
    return true;
}

// On one line, for the report. Bytes that are not valid UTF-8 are replaced, since dump would
// otherwise throw on text the component sent.
std::string Compact(const json& fields) { return fields.dump(-1, ' ', false, json::error_handler_t::replace); }

// Every message the component sent, described, with a wait for more.
class Inbox {
public:
    struct Entry {
        std::string name;
        json fields;
        std::string text;
    };

    struct Found {
        // Counts from the start of the inbox, not from where the search began, so index + 1 is
        // where the next search goes on.
        std::optional<std::size_t> index;
        bool ended = false;  // none came, and the component has ended
    };

    void Add(const Description& d)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({d.name, d.fields, d.text});
        arrived_.notify_all();
    }

    // The first entry from index from on with that name and fields, waiting
    // until deadline, or less once ended() tells that no more will come.
    Found Find(const std::string& name, const json& fields, std::size_t from, Clock::time_point deadline,
               const std::function<bool()>& ended)
    {
        bool endSeen = false;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The search comes before the look at the clock, so a call whose deadline has already
            // passed still gets one full search. The absent step relies on this, and a message
            // that arrives just at the deadline is still found.
            for (std::size_t i = from; i < entries_.size(); ++i) {
                if (entries_[i].name == name && FieldsMatch(entries_[i].fields, fields)) return {i, false};
            }
            const auto now = Clock::now();
            if (now >= deadline) return {std::nullopt, endSeen};
            if (!endSeen && ended) {
                // ended() asks about the process, and Add must not be held up meanwhile. A message
                // added while the lock is open wakes nobody, but the wait below is short and the
                // search runs again after it, so it is not lost.
                lock.unlock();
                endSeen = ended();
                lock.lock();
                // What the component sent just before it ended may still
                // be on its way through the endpoint.
                if (endSeen) deadline = std::min(deadline, now + kLastMessages);
            }
            // The end of the component does not signal arrived_, so no wait is longer than
            // kEndPoll, after which ended() is asked again.
            arrived_.wait_until(lock, std::min(deadline, now + kEndPoll));
        }
    }

    // The entries with that name from index from on, with their indexes,
    // and the index the next entry will have.
    std::pair<std::vector<std::pair<std::size_t, Entry>>, std::size_t> Named(const std::string& name,
                                                                              std::size_t from) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<std::size_t, Entry>> found;
        for (std::size_t i = from; i < entries_.size(); ++i) {
            if (entries_[i].name == name) found.emplace_back(i, entries_[i]);
        }
        return {found, entries_.size()};
    }

    // What came with that name from index from on, for a failure message.
    std::string Seen(const std::string& name, std::size_t from) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string seen;
        std::size_t shown = 0, more = 0;
        for (std::size_t i = from; i < entries_.size(); ++i) {
            if (entries_[i].name != name) continue;
            // Past the limit, messages are only counted: with 52 of that name, 50 are shown and
            // the text closes with "; and 2 more".
            if (shown == kShownAtMost) {
                ++more;
                continue;
            }
            seen += (shown++ ? "; " : "") + Compact(entries_[i].fields);
        }
        if (more > 0) seen += "; and " + std::to_string(more) + " more";
        return seen.empty() ? "no " + name + " message came" : "came: " + seen;
    }

private:
    static constexpr std::chrono::milliseconds kEndPoll{50};
    static constexpr std::chrono::milliseconds kLastMessages{250};
    // Enough to show what went wrong, few enough to read.
    static constexpr std::size_t kShownAtMost = 50;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Entry> entries_;
};

// What the library says on the debugger channel comes beside the messages
// on the service's connection, in no fixed order with them: expected in an
// order of their own.
bool IsLibraryLine(const std::string& name) { return name == "fault" || name == "library"; }

bool ExpectsFault(const toml::value& step)
{
    return step.contains("expect") && step.at("expect").as_string().str == "fault";
}

// Has to name the same actions as the table in the script check. A checked step holds just one of
// them, so their order here does not matter.
const char* const kActions[] = {"attach", "expect", "absent", "forward", "query", "misbehave", "wait", "stop", "exit"};

// A step's own name, or what it does; never its place in the script, so
// that a report's case keeps its name when steps are added before it.
std::string StepName(const toml::value& step)
{
    if (step.contains("name")) return step.at("name").as_string().str;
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
    if (step.contains("fields")) text += " " + Compact(Fields(step));
    return text;
}

// What one run keeps for the report: the trace and the component's output,
// each cut into the part of every step.
class RunLog {
public:
    // The trace is kept whole; the limit below applies only to the component's output.
    bool AddTrace(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        trace_ += line;
        return true;
    }

    void AddOutput(const char* data, std::size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The comparison comes before the subtraction because the note added below takes output_
        // past the limit, and the unsigned difference would then wrap to a huge room. If 10 bytes
        // are free and 25 arrive, 10 are kept and the note follows, once.
        const std::size_t room = output_.size() < kOutputLimit ? kOutputLimit - output_.size() : 0;
        output_.append(data, std::min(size, room));
        if (size > room && !outputCut_) {
            outputCut_ = true;
            output_ += "\n[vemo-service: more output not kept]\n";
        }
    }

    // Hands result what came since the last time, so that nothing written
    // between two steps falls out of the report.
    void Take(StepResult& result)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Appends instead of assigning, because Run calls this a second time for the last step
        // that ran. Both strings only grow, so the positions taken are never beyond their ends.
        result.trace += trace_.substr(traceTaken_);
        result.componentOutput += output_.substr(outputTaken_);
        traceTaken_ = trace_.size();
        outputTaken_ = output_.size();
    }

private:
    // The report keeps at most this much of what a chatty component writes.
    static constexpr std::size_t kOutputLimit = 4 << 20;

    mutable std::mutex mutex_;
    std::string trace_;
    std::string output_;
    bool outputCut_ = false;
    std::size_t traceTaken_ = 0;
    std::size_t outputTaken_ = 0;
};

class ScriptRun {
public:
    ScriptRun(const RunOptions& options, const toml::value& script, std::FILE* out)
        : o_(options), script_(script), out_(out)
    {}

    // cannotStart tells that the program could not be started at all.
    std::vector<StepResult> Run(bool& cannotStart)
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
            inbox_.Add(d);
            trace_.Component(d);
        });
        endpoint.setFileRequestHandler([this, &sandbox](const service::ReceivedMessage& m) {
            std::vector<std::uint8_t> reply = sandbox.handle(m.code, ViewRecord(m.block.data(), m.block.size()));
            Description d = Describe(m);
            d.text += " -> " + DescribeFileReply(m.code, service::DecodeRecord(reply), d.fields);
            inbox_.Add(d);
            trace_.Component(d);
            return std::optional<std::vector<std::uint8_t>>(std::move(reply));
        });
        if (script_.contains("service") && script_.at("service").contains("replies")) {
            for (const auto& [name, text] : script_.at("service").at("replies").as_table()) {
                const std::string& reply = text.as_string().str;
                replies_[name] = service::CustomReply::bytes({reply.begin(), reply.end()});
                endpoint.setCustomReply(name, replies_[name]);
            }
        }

        std::vector<StepResult> results;
        const auto& steps = script_.at("step").as_array();
        steps_ = &steps;
        reserved_.assign(steps.size(), false);
        bool failed = false;
        // Heard from before the component starts, so that a fault in its
        // first callback counts too.
        library_ = std::make_unique<LibraryListener>([this](const Description& d) {
            inbox_.Add(d);
            trace_.Component(d);
            std::lock_guard<std::mutex> lock(saidMutex_);
            said_.push_back(d.name + "  " + d.text);
        });
        if (!library_->Why().empty()) {
            trace_.Service("warning",
                           "what the library says about faults and failed calls is not shown: " + library_->Why());
            std::fprintf(stderr, "vemo-service: warning: contained faults cannot be seen: %s\n",
                         library_->Why().c_str());
        }
        {
            StepResult start;
            start.name = "start " + o_.command[0];
            const auto begun = Clock::now();
            std::string why = MakeScriptFiles(script_, surroundings.root());
            if (why.empty()) {
                trace_.Service("serve", Quoted(endpoint.name()) + ", files from " + Quoted(surroundings.root()),
                               {{"endpoint", endpoint.name()}, {"root", surroundings.root()}});
                why = endpoint.start() ? StartComponent() : "cannot serve " + endpoint.name();
                cannotStart = cannotStart_;
            }
            why = Joined(why, JudgeFaults(0));
            start.seconds = SecondsSince(begun);
            failed = !why.empty();
            Report(0, start, why);
            log_.Take(start);
            results.push_back(start);
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            StepResult result;
            result.name = StepName(steps[i]);
            if (failed) {
                results.push_back(result);
                continue;
            }
            const auto begun = Clock::now();
            note_.clear();
            std::string why = platform::InterruptCount() > 0 ? "interrupted" : Step(steps[i]);
            why = Joined(why, JudgeFaults(i + 1));
            result.seconds = SecondsSince(begun);
            failed = !why.empty();
            Report(i + 1, result, why);
            log_.Take(result);
            results.push_back(result);
        }
        Finish();
        // The last lines the component wrote, then no more.
        library_->Stop();
        endpoint_ = nullptr;
        endpoint.stop();
        // A fault after the last step fails the run as a step of its own.
        if (const std::string late = JudgeFaults(steps.size()); !late.empty()) {
            StepResult end;
            end.name = "end of the component";
            Report(steps.size() + 1, end, late);
            results.push_back(end);
        }
        // What came while the component was stopped belongs to the last step
        // that ran.
        for (auto r = results.rbegin(); r != results.rend(); ++r) {
            if (r->outcome == StepResult::Outcome::kSkipped) continue;
            log_.Take(*r);
            break;
        }
        UniqueNames(results);
        steps_ = nullptr;
        return results;
    }

private:
    static std::string Joined(const std::string& first, const std::string& second)
    {
        return first.empty() ? second : second.empty() ? first : first + "; and " + second;
    }

    // Faults that came since the last look and that no step expects: the
    // reason the step at hand fails, or empty. A fault that a later
    // `expect = "fault"` step asks for is left to that step; later is from
    // step index next on.
    std::string JudgeFaults(std::size_t next)
    {
        library_->Flush();
        const auto [faults, end] = inbox_.Named("fault", faultsJudged_);
        faultsJudged_ = end;
        if (FaultsAllowed()) return "";
        std::string why;
        std::size_t told = 0;
        for (const auto& [index, fault] : faults) {
            if (claimed_.count(index)) continue;
            const json& fields = fault.fields;
            bool expected = false;
            for (std::size_t j = next; j < steps_->size() && !expected; ++j) {
                const toml::value& step = (*steps_)[j];
                if (reserved_[j] || !ExpectsFault(step) || !FieldsMatch(fields, Fields(step))) continue;
                reserved_[j] = true;
                expected = true;
            }
            if (expected) continue;
            if (told++ == 0) {
                why = "the library contained a fault " + fault.text +
                      " (expect it with expect = \"fault\", or allow faults with [service] faults = \"allowed\")";
            }
        }
        if (told > 1) why += "; and " + std::to_string(told - 1) + " more";
        return why;
    }

    bool FaultsAllowed() const
    {
        return script_.contains("service") && script_.at("service").contains("faults") &&
               script_.at("service").at("faults").as_string().str == "allowed";
    }

    // A report's cases need names of their own: a name given twice is
    // numbered from its second use on.
    static void UniqueNames(std::vector<StepResult>& results)
    {
        std::map<std::string, int> seen;
        for (StepResult& r : results) {
            const int n = ++seen[r.name];
            if (n > 1) r.name += " (" + std::to_string(n) + ")";
        }
    }

    void Report(std::size_t number, StepResult& result, const std::string& why)
    {
        result.outcome = why.empty() ? StepResult::Outcome::kPassed : StepResult::Outcome::kFailed;
        result.message = why.empty() ? note_ : why;
        std::fprintf(out_, "%s  %zu %s  (%.2f s)\n", why.empty() ? "PASS" : "FAIL", number, result.name.c_str(),
                     result.seconds);
        if (!result.message.empty()) std::fprintf(out_, "      %s\n", result.message.c_str());
        // What the library said meanwhile, which a developer wants to see.
        std::vector<std::string> said;
        {
            std::lock_guard<std::mutex> lock(saidMutex_);
            said.swap(said_);
        }
        for (const std::string& line : said) std::fprintf(out_, "      %s\n", line.c_str());
        std::fflush(out_);
    }

    // The reply the endpoint sends for this command, as field "reply".
    void AddCustomReply(const service::ReceivedMessage& m, Description& d) const
    {
        // Echo is assumed for a command that has no name or that the script gives no reply for.
        // The reply is built again here just to describe it; if it carries no data, the field
        // "reply" is left out.
        service::CustomReply how = service::CustomReply::echo();
        if (const auto name = m.text(tag::customCommand::kName)) {
            if (const auto it = replies_.find(*name); it != replies_.end()) how = it->second;
        }
        const auto reply = service::BuildCustomReply(how, m);
        if (const auto bytes = reply ? service::DecodeRecord(*reply).raw(tag::customReply::kData) : std::nullopt) {
            d.fields["reply"] = std::string(bytes->begin(), bytes->end());
        }
    }

    std::string StartComponent()
    {
        serverName_ = "vemo_component_" + RandomSuffix();
        std::vector<std::string> arguments(o_.command.begin() + 1, o_.command.end());
        arguments.push_back("/ipcservname=" + serverName_);
        std::string error;
        // The component's output goes to our standard error, which keeps
        // standard output for the steps' lines, and into the report.
        child_ = platform::ChildProcess::Start(o_.command[0], arguments, error, platform::ChildOutput::kStandardError,
                                               [this](const char* data, std::size_t size) {
                                                   std::fwrite(data, 1, size, stderr);
                                                   std::fflush(stderr);
                                                   log_.AddOutput(data, size);
                                               });
        if (!child_) {
            cannotStart_ = true;
            return error;
        }
        library_->Follow(child_->Id());
        trace_.Service(
            "start",
            Quoted(o_.command[0]) + " as process " + std::to_string(child_->Id()) + ", server " + Quoted(serverName_),
            {{"program", o_.command[0]}, {"pid", child_->Id()}, {"server", serverName_}});
        const auto deadline = Clock::now() + Milliseconds(o_.serverTimeout);
        while (Clock::now() < deadline) {
            if (link_.connect(serverName_, 200)) return "";
            if (Ended()) return EndedText() + " before its server appeared";
        }
        return "the component's server did not appear within " + Format(o_.serverTimeout);
    }

    // Looks without waiting. False also when no component was started.
    bool Ended() { return child_ && child_->WaitFor(0ms); }

    // Also traced once, as the run itself would.
    std::string EndedText()
    {
        const platform::ChildExit exit = child_->Exit();
        if (!endTraced_) {
            endTraced_ = true;
            trace_.Service(Crashed(exit) || exit.code != 0 ? "error" : "end", "the component " + EndedBy(exit),
                           EndFields(exit));
        }
        return "the component " + EndedBy(exit);
    }

    // Carries out one step; empty when it passed, else why it failed.
    std::string Step(const toml::value& step)
    {
        const double within = StepSeconds(step, "within", 5);
        const auto deadline = Clock::now() + Milliseconds(within);
        if (step.contains("expect") || step.contains("absent")) {
            const bool absent = step.contains("absent");
            const std::string& name = step.at(absent ? "absent" : "expect").as_string().str;
            const json fields = Fields(step);
            if (absent) {
                library_->Flush();
                const auto found = inbox_.Find(name, fields, 0, Clock::now(), nullptr);
                return found.index ? "it came (message " + std::to_string(*found.index + 1) + ")" : "";
            }
            std::size_t& cursor = IsLibraryLine(name) ? libraryCursors_[name] : cursor_;
            const auto found = inbox_.Find(name, fields, cursor, deadline, [this] {
                // What the library said just before it ended counts.
                if (!Ended()) return false;
                library_->Flush();
                return true;
            });
            if (found.ended) return EndedText() + "; " + inbox_.Seen(name, cursor);
            if (!found.index) return "none within " + Format(within) + "; " + inbox_.Seen(name, cursor);
            cursor = *found.index + 1;
            if (name == "fault") claimed_.insert(*found.index);
            return "";
        }
        if (step.contains("exit")) return Exit(step.at("exit").as_integer(), within, deadline);
        if (step.contains("misbehave")) return Misbehave(step);
        if (step.contains("wait")) {
            const auto until = Clock::now() + Milliseconds(StepSeconds(step, "wait", 0));
            while (Clock::now() < until && platform::InterruptCount() == 0) {
                if (!stopped_ && Ended()) return EndedText() + " during the wait";
                std::this_thread::sleep_for(20ms);
            }
            return "";
        }
        // The remaining steps talk to the component.
        if (Ended()) return EndedText();
        if (step.contains("attach")) return Attach(step);
        if (step.contains("forward")) {
            std::uint32_t code = static_cast<std::uint32_t>(step.at("forward").as_integer());
            if (code < 0x100) code += kCommandBase;
            service::RecordWriter record(code);
            json traced = {{"code", code}};
            if (step.contains("text")) {
                record.text(1001, step.at("text").as_string().str);
                traced["text"] = step.at("text").as_string().str;
            }
            const std::uint32_t r = link_.forward(code, record.finish());
            traced["result"] = ExchangeName(r);
            trace_.Service("forward", Hex(code) + " -> " + ExchangeName(r), traced);
            if (r == 0) return "";
            return Ended() ? EndedText() : "the component did not accept it (" + ExchangeName(r) + ")";
        }
        if (step.contains("query")) {
            const auto status = link_.queryStatus();
            trace_.Service("status query", status ? "status " + std::to_string(*status) : "no answer",
                           status ? json{{"status", *status}} : json::object());
            if (!status) return Ended() ? EndedText() : "no answer to the status query";
            const toml::value& want = step.at("query");
            if (want.is_integer() && static_cast<std::int64_t>(*status) != want.as_integer()) {
                return "the component answered status " + std::to_string(*status);
            }
            return "";
        }
        return Stop(within);
    }

    // Passes only when the component has accepted the attach and then sent a statistics report,
    // because an accepted attach alone does not show that a callback took it.
    std::string Attach(const toml::value& step)
    {
        std::vector<service::ListedAlert> alerts;
        json traced = json::array();
        if (step.contains("alerts")) {
            for (const toml::value& a : step.at("alerts").as_array()) {
                service::ListedAlert alert;
                alert.id = static_cast<std::uint32_t>(a.at("id").as_integer());
                // An alert is enabled unless the script says otherwise: the || is worked out
                // before the ?:, so a missing key gives 1.
                alert.enabled = !a.contains("enabled") || a.at("enabled").as_boolean() ? 1 : 0;
                alert.name = a.contains("name") ? a.at("name").as_string().str : "";
                alerts.push_back(alert);
                traced.push_back({{"id", alert.id}, {"enabled", alert.enabled != 0}, {"name", alert.name}});
            }
        }
        const std::string& task = step.at("attach").as_string().str;
        // Counted before the attach, since the report may arrive before attach() returns. Only
        // messages after this count are accepted, so a report from an earlier attach does not pass
        // for this one.
        const std::size_t before = endpoint_->messages().count();
        const std::uint32_t r = link_.attach(task, alerts);
        trace_.Service("attach", "task " + Quoted(task) + " -> " + ExchangeName(r),
                       {{"task", task}, {"alerts", traced}, {"result", ExchangeName(r)}});
        if (r != 0) {
            return Ended() ? EndedText() : "the component did not accept the attach (" + ExchangeName(r) + ")";
        }
        const auto deadline = Clock::now() + kStatisticsWait;
        // Waits in slices of 50 ms, so that a component that ends is noticed long before
        // kStatisticsWait is over.
        while (!endpoint_->messages().waitFor(service::WithCode(kStatisticsMessage), 50ms, before)) {
            if (Ended()) return EndedText() + " after the attach";
            if (Clock::now() >= deadline) {
                return "no statistics report followed the attach: the component registered no attach callback, so "
                       "the library ignores the attach";
            }
        }
        return "";
    }

    // The stop is acknowledged once the command is taken; the worker's end,
    // which the service sees as its connection closing, comes after the
    // kind 2 callback has returned.
    std::string Stop(double within)
    {
        stopped_ = true;
        const auto begun = Clock::now();
        const std::uint32_t r = link_.stop();
        trace_.Service("stop", "script -> " + ExchangeName(r), {{"reason", "script"}, {"result", ExchangeName(r)}});
        if (r != 0) {
            return Ended() ? EndedText() : "the component did not accept the stop command (" + ExchangeName(r) + ")";
        }
        const auto deadline = begun + Milliseconds(within);
        std::uint8_t byte = 0;
        while (Clock::now() < deadline) {
            if (link_.receiveBytes(&byte, 1, 50) == kConnectionClosed) {
                char after[32];
                std::snprintf(after, sizeof after, "%.2f s", SecondsSince(begun));
                note_ = std::string("acknowledged; the worker ended ") + after +
                        " after the stop (the kind 2 callback returned)";
                // A component ends soon after its worker; one that does not
                // is ended by the service after its grace period.
                if (!child_->WaitFor(kProcessEndLook)) {
                    std::snprintf(after, sizeof after, "%.2f s", SecondsSince(begun));
                    note_ += std::string("; the process is still running ") + after +
                             " after the stop (it is ended after --grace, " + Format(o_.grace) + ")";
                }
                return "";
            }
            if (Ended()) {
                note_ = "acknowledged; the component " + EndedBy(child_->Exit());
                return "";
            }
        }
        return "acknowledged, but the worker did not end within " + Format(within) +
               ": the kind 2 callback has not returned";
    }

    std::string Exit(std::int64_t want, double within, Clock::time_point deadline)
    {
        if (!child_->WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
            Terminate();
            return "still running after " + Format(within) + ": terminated";
        }
        const platform::ChildExit exit = child_->Exit();
        EndedText();
        if (Crashed(exit)) return "the component " + EndedBy(exit);
        if (exit.code != want) return "exited with status " + std::to_string(exit.code);
        return "";
    }

    // Only sets the endpoint up, so the step itself passes and the effect shows in later steps.
    // The two declines last until "behave" takes them back; "stall" is given a time, 1 second if
    // the step names none.
    std::string Misbehave(const toml::value& step)
    {
        const std::string& how = step.at("misbehave").as_string().str;
        if (how == "decline")
            endpoint_->declineAllCommands(true);
        else if (how == "decline-data")
            endpoint_->declineDataHeaders(true);
        else if (how == "stall")
            endpoint_->stallFor(Milliseconds(StepSeconds(step, "seconds", 1)));
        else if (how == "close")
            endpoint_->closeOnNextHeader();
        else {
            endpoint_->declineAllCommands(false);
            endpoint_->declineDataHeaders(false);
        }
        return "";
    }

    // Asks first and forces after 2 seconds. The last wait gives the process time to be gone, so
    // that its exit result can be read.
    void Terminate()
    {
        child_->Terminate();
        if (!child_->WaitFor(2s)) child_->Kill();
        child_->WaitFor(5s);
    }

    // Whatever the steps did, the component ends with the run, and all it
    // wrote has reached the log.
    void Finish()
    {
        if (!child_) return;
        if (!child_->WaitFor(0ms)) {
            if (!stopped_ && link_.connected()) link_.stop();
            if (!child_->WaitFor(kProcessEndLook)) {
                std::fprintf(out_, "      waiting up to %s (--grace) for the component to end\n",
                             Format(o_.grace).c_str());
                std::fflush(out_);
            }
            if (!child_->WaitFor(Milliseconds(o_.grace))) {
                const std::string why =
                    "the component did not end within " + Format(o_.grace) + " after the stop command; terminated";
                trace_.Service("error", why);
                std::fprintf(out_, "      %s\n", why.c_str());
                std::fflush(out_);
                Terminate();
            }
        }
        link_.close();
        child_.reset();
    }

    // How long an attached library has to send its first statistics report.
    static constexpr std::chrono::milliseconds kStatisticsWait{3000};
    // How long a stopped component is given before the wait for it is told.
    static constexpr std::chrono::milliseconds kProcessEndLook{250};
    // The transport's result for a connection its peer closed.
    static constexpr std::int32_t kConnectionClosed = -1;

    const RunOptions& o_;
    const toml::value& script_;
    std::FILE* out_;
    RunLog log_;
    Trace trace_{[this](const std::string& line) { return log_.AddTrace(line); }, false};
    Inbox inbox_;
    std::map<std::string, service::CustomReply> replies_;
    std::size_t cursor_ = 0;
    std::map<std::string, std::size_t> libraryCursors_;  // "fault" and "library" lines
    const std::vector<toml::value>* steps_ = nullptr;
    std::vector<bool> reserved_;  // expect-fault steps that a judged fault is left to
    std::set<std::size_t> claimed_;  // faults that an expect step found
    std::size_t faultsJudged_ = 0;  // inbox entries looked at for faults
    std::mutex saidMutex_;
    std::vector<std::string> said_;  // the library's lines since the last step was told
    bool stopped_ = false;
    bool cannotStart_ = false;
    bool endTraced_ = false;
    std::string note_;  // what a passed step saw
    std::string serverName_;
    service::ServiceEndpoint* endpoint_ = nullptr;
    service::ComponentLink link_;
    std::unique_ptr<platform::ChildProcess> child_;
    // Last, so that its thread has ended before anything it uses goes.
    std::unique_ptr<LibraryListener> library_;
};

// The script's own file root, beside the script, when the command line
// names none.
std::string ScriptRoot(const RunOptions& options, const toml::value& script, std::string& error)
{
    if (!options.root.empty() || !script.contains("service") || !script.at("service").contains("root")) return "";
    namespace fs = std::filesystem;
    const fs::path root = fs::path(options.script).parent_path() / script.at("service").at("root").as_string().str;
    std::error_code e;
    if (fs::is_directory(root, e)) return root.string();
    // A root the script brings files for is the script's to make.
    if (script.at("service").contains("file") && !fs::exists(root, e)) {
        if (fs::create_directories(root, e)) return root.string();
        error = "root " + root.string() + ": cannot be made: " + e.message();
        return root.string();
    }
    error = "root " + root.string() + ": no such folder";
    return root.string();
}

}  // namespace

namespace {

// Local time as a JUnit timestamp.
std::string Timestamp()
{
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* local = std::localtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", local);
    return text;
}

// Writes the report; false, told, when it cannot be written.
bool WriteJunit(const RunOptions& options, const std::vector<StepResult>& results, double seconds,
                const std::string& timestamp)
{
    if (options.junit.empty()) return true;
    std::ofstream xml(options.junit);
    xml << JunitReport(std::filesystem::path(options.script).stem().string(), results, seconds,
                       {timestamp, platform::HostName()});
    if (xml) return true;
    ReportToolError("--junit " + options.junit + ": cannot be written", false, "");
    return false;
}

// A script that cannot be carried out is still a failed case in the
// report, so that CI shows why nothing ran.
int ScriptError(const RunOptions& options, const std::string& message, const std::string& timestamp)
{
    StepResult result;
    result.name = "script";
    result.outcome = StepResult::Outcome::kFailed;
    result.message = message;
    WriteJunit(options, {result}, 0, timestamp);
    return kExitUsage;
}

}  // namespace

int RunScript(const RunOptions& options, std::FILE* out)
{
    const std::string timestamp = Timestamp();
    toml::value script;
    RunOptions o = options;
    try {
        script = toml::parse(options.script);
    } catch (const std::exception& e) {
        ReportToolError(options.script + ": " + e.what(), false, "");
        return ScriptError(options, options.script + ": " + e.what(), timestamp);
    }
    const std::vector<ScriptProblem> problems = CheckScript(script);
    std::string told;
    for (const ScriptProblem& p : problems) {
        const std::string where = options.script + (p.line ? ":" + std::to_string(p.line) : "");
        std::fprintf(stderr, "vemo-service: %s: %s\n", where.c_str(), p.text.c_str());
        told += (told.empty() ? "" : "\n") + where + ": " + p.text;
    }
    if (!problems.empty()) {
        const std::string first = problems.front().line ? ":" + std::to_string(problems.front().line) : "";
        ReportToolError(options.script + first + ": " + problems.front().text +
                            (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : ""),
                        false, "", false);
        return ScriptError(options, told, timestamp);
    }
    std::string error;
    const std::string root = ScriptRoot(options, script, error);
    if (!error.empty()) {
        ReportToolError(options.script + ": " + error, false, "");
        return ScriptError(options, options.script + ": " + error, timestamp);
    }
    if (!root.empty()) o.root = root;

    const auto begun = Clock::now();
    std::vector<StepResult> results;
    bool cannotStart = false;
    try {
        results = ScriptRun(o, script, out).Run(cannotStart);
    } catch (const std::exception& e) {
        ReportToolError(options.script + ": " + e.what(), false, "");
        return kExitFailure;
    }
    int passed = 0, failed = 0;
    for (const StepResult& r : results) {
        passed += r.outcome == StepResult::Outcome::kPassed;
        failed += r.outcome == StepResult::Outcome::kFailed;
    }
    std::fprintf(out, "%s: %d of %zu steps passed%s\n", options.script.c_str(), passed, results.size(),
                 failed ? " (FAILED)" : "");
    std::fflush(out);
    if (!WriteJunit(options, results, SecondsSince(begun), timestamp)) return kExitFailure;
    // As `run` ends for a program that cannot be started.
    if (cannotStart) return kExitCannotStart;
    return failed == 0 && passed == static_cast<int>(results.size()) ? 0 : kExitFailure;
}

}  // namespace vemo::tools
