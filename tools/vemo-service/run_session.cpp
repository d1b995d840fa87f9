#include "tools/vemo-service/run_session.h"

#include "standin/platform/child_process.h"
#include "tools/vemo-service/component_end.h"
#include "tools/vemo-service/protocol_error_line.h"
#include "tools/vemo-service/library_listener.h"
#include "tools/vemo-service/refusal_reason.h"
#include "tools/vemo-service/run_surroundings.h"
#include "standin/service/sandbox/file_sandbox.h"
#include "standin/service/stand_in_service.h"
#include "transport/protocol.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <random>
#include <thread>

namespace vemo::tools {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Fractions of a millisecond are cut off: 2.5 gives 2500 ms, 0.0004 gives 0. The limit of 1000000
// seconds on options gives 10^9 ms, well within long long.
std::chrono::milliseconds FromSeconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// Without a text the record carries the code alone; a text that is present but empty still writes
// field 1001.
std::vector<std::uint8_t> ForwardRecord(const ForwardOption& forward)
{
    service::RecordWriter record(forward.code);
    if (forward.text) record.text(1001, *forward.text);
    return record.finish();
}

class Session {
public:
    Session(const RunOptions& options, Trace& trace) : o_(options), trace_(trace) {}

    int Run()
    {
        // Made before the endpoint starts: the service serves where its
        // components look.
        RunSurroundings surroundings(o_);
        if (!surroundings.Warning().empty()) trace_.Service("warning", surroundings.Warning());
        service::FileSandbox& sandbox = surroundings.sandbox();
        const std::string& root = surroundings.root();

        service::ServiceEndpoint endpoint(surroundings.endpointOptions());
        endpoint.setFaultCallback([this](const std::string& what) { trace_.Service("error", what); });
        // The component, or a peer beside it, sent what the protocol does not
        // allow there: the developer is told which frame it was.
        endpoint.setProtocolErrorCallback([this](const service::ServiceEndpoint::ProtocolError& e) {
            trace_.Service("protocol error", DescribeProtocolError(e), ProtocolErrorFields(e));
        });
        endpoint.messages().setCallback([this](const service::ReceivedMessage& m) {
            // File requests are shown with their reply, below.
            if (IsFileRequest(m.code)) return;
            Description d = Describe(m);
            if (m.code == kCustomCommandMessage) AddCustomReply(m, d);
            trace_.Component(d);
        });
        for (const auto& [name, text] : o_.replies) {
            endpoint.setCustomReply(name,
                                    service::CustomReply::bytes(std::vector<std::uint8_t>(text.begin(), text.end())));
        }
        endpoint.setFileRequestHandler([this, &sandbox, root](const service::ReceivedMessage& m) {
            const RecordView request = ViewRecord(m.block.data(), m.block.size());
            std::vector<std::uint8_t> reply = sandbox.handle(m.code, request);
            Description d = Describe(m);
            std::string outcome = DescribeFileReply(m.code, service::DecodeRecord(reply), d.fields);
            if (outcome == "failed" || outcome == "denied" || outcome == "nothing found") {
                const std::string why = RefusalReason(root, m.code, request);
                if (!why.empty()) {
                    outcome += ": " + why;
                    d.fields["reason"] = why;
                }
            }
            d.text += (d.text.empty() ? "" : " ") + std::string("-> ") + outcome;
            trace_.Component(d);
            return std::optional<std::vector<std::uint8_t>>(std::move(reply));
        });
        if (!endpoint.start()) {
            trace_.Service("error", "cannot serve \"" + endpoint.name() +
                                        "\": is another service running in the same VEMO_IPC_DIR?");
            return kExitFailure;
        }
        trace_.Service("serve", Quoted(endpoint.name()) + ", files from " + Quoted(root),
                       {{"endpoint", endpoint.name()}, {"root", root}});

        endpoint_ = &endpoint;
        const int status = Drive();
        endpoint_ = nullptr;
        endpoint.stop();
        return status;
    }

private:
    // The reply the endpoint sends for this command, as configured.
    void AddCustomReply(const service::ReceivedMessage& m, Description& d)
    {
        // Builds the reply a second time, for the trace alone; nothing is sent here. A command
        // with no name or with an unconfigured one falls back to the echo.
        service::CustomReply how = service::CustomReply::echo();
        if (const auto name = m.text(tag::customCommand::kName)) {
            if (const auto it = o_.replies.find(*name); it != o_.replies.end()) {
                how = service::CustomReply::bytes(std::vector<std::uint8_t>(it->second.begin(), it->second.end()));
            }
        }
        const auto reply = service::BuildCustomReply(how, m);
        // Empty both when no reply is built and when the reply has no data field; the trace shows
        // the two alike.
        const auto bytes = reply ? service::DecodeRecord(*reply).raw(tag::customReply::kData) : std::nullopt;
        if (!bytes) {
            d.text += " -> no reply data";
            return;
        }
        const std::string text(bytes->begin(), bytes->end());
        d.fields["reply"] = text;
        d.text += " -> reply " + std::to_string(bytes->size()) + " bytes " + Quoted(text, 60);
    }

    int Drive()
    {
        // '-' and '/' would end the switch's value on the component's side.
        const std::string serverName = "vemo_component_" + RandomSuffix();
        std::vector<std::string> arguments(o_.command.begin() + 1, o_.command.end());
        arguments.push_back("/ipcservname=" + serverName);
        std::string error;
        // A JSON trace on standard output stays JSON: the component's own
        // output goes to standard error.
        const bool traceOnStdout = o_.traceFile.empty();
        WatchDebugChannel();
        child_ = platform::ChildProcess::Start(
            o_.command[0], arguments, error,
            o_.json && traceOnStdout ? platform::ChildOutput::kStandardError : platform::ChildOutput::kInherit);
        if (!child_) {
            trace_.Service("error", error);
            return kExitCannotStart;
        }
        library_->Follow(child_->Id());
        trace_.Service(
            "start",
            Quoted(o_.command[0]) + " as process " + std::to_string(child_->Id()) + ", server " + Quoted(serverName),
            {{"program", o_.command[0]}, {"pid", child_->Id()}, {"server", serverName}});

        if (!ConnectToComponent(serverName)) {
            if (Ended()) return EndStatus("before its server appeared");
            return platform::InterruptCount() > 0 ? Abandon("interrupted before the component's server appeared")
                                                  : NoServer();
        }
        const auto started = Attach();
        auto nextQuery = started + FromSeconds(o_.queryEvery);
        std::string reason;
        while (reason.empty()) {
            if (child_->WaitFor(50ms)) return EndStatus("");
            const auto now = Clock::now();
            if (platform::InterruptCount() > 0)
                reason = "interrupted";
            else if (trace_.Broken())
                reason = "the trace could not be written";
            else if (o_.stopAfter > 0 && now - started >= FromSeconds(o_.stopAfter))
                reason = "stop-after reached";
            NoticeIgnoredAttach(now);
            if (o_.queryEvery > 0 && now >= nextQuery) {
                Query();
                nextQuery = now + FromSeconds(o_.queryEvery);
            }
        }
        return Stop(reason);
    }

    // Listened to from before the component starts, so that a fault in its
    // first callback is seen too.
    void WatchDebugChannel()
    {
        library_ = std::make_unique<LibraryListener>([this](const Description& d) { trace_.Component(d); });
        if (!library_->Why().empty()) {
            trace_.Service("warning",
                           "what the library says about faults and failed calls is not shown: " + library_->Why());
        }
    }

    bool ConnectToComponent(const std::string& serverName)
    {
        const auto deadline = Clock::now() + FromSeconds(o_.serverTimeout);
        while (Clock::now() < deadline) {
            if (link_.connect(serverName, 200)) return true;
            // Looked at after each failed try, so a component that dies early or an interrupt ends
            // the wait without using up the whole timeout.
            if (child_->WaitFor(0ms) || platform::InterruptCount() > 0) return false;
        }
        return false;
    }

    // Attaches the component and sends the forwarded commands; the time of
    // the attach, which --stop-after counts from.
    Clock::time_point Attach()
    {
        // Taken before the attach, so that a statistics report arriving while the call is still
        // under way is counted as following it.
        const std::size_t before = endpoint_->messages().count();
        const std::uint32_t result = link_.attach(o_.task, o_.alerts);
        // Taken before the forwarded commands go out, so the time they need counts towards
        // --stop-after.
        const auto attachedAt = Clock::now();
        nlohmann::json alerts = nlohmann::json::array();
        std::string text = "task " + Quoted(o_.task) + ", " + std::to_string(o_.alerts.size()) + " alerts";
        for (const auto& a : o_.alerts) {
            alerts.push_back({{"id", a.id}, {"enabled", a.enabled != 0}, {"name", a.name}});
            text += " " + Hex(a.id) + (a.enabled ? "" : " (disabled)");
        }
        trace_.Service("attach", text + " -> " + ExchangeName(result),
                       {{"task", o_.task}, {"alerts", alerts}, {"result", ExchangeName(result)}});
        // Only an attach answered with 0 arms the check for ignored attaches; a failed one is
        // already visible in the trace.
        if (result == 0) attachAnswered_ = {attachedAt, before};
        // Sent in the order given on the command line, whatever the attach returned; a failed one
        // does not hold back the rest.
        for (const ForwardOption& forward : o_.forwards) {
            const std::uint32_t r = link_.forward(forward.code, ForwardRecord(forward));
            nlohmann::json fields = {{"code", forward.code}, {"result", ExchangeName(r)}};
            if (forward.text) fields["text"] = *forward.text;
            trace_.Service(
                "forward",
                Hex(forward.code) + (forward.text ? " " + Quoted(*forward.text) : "") + " -> " + ExchangeName(r),
                fields);
        }
        return attachedAt;
    }

    // An attached library reports its statistics at once; a library whose
    // component registered no attach callback ignores the attach.
    void NoticeIgnoredAttach(Clock::time_point now)
    {
        // Does nothing until 3 seconds have passed since the attach, so a run that ends sooner
        // gets no warning.
        if (!attachAnswered_ || now - attachAnswered_->first < kStatisticsWait) return;
        const std::size_t from = attachAnswered_->second;
        // Makes this a single check: later turns of the loop return at the top. The position is
        // copied out first because the reset discards it.
        attachAnswered_.reset();
        if (!endpoint_->messages().matching(service::WithCode(kStatisticsMessage), from).empty()) return;
        trace_.Service("warning",
                       "no statistics report followed the attach: the component registered no attach callback, so "
                       "the library ignores the attach (register kind 1, VEMO_CALLBACK_ATTACH, before "
                       "VemoClientInit)");
    }

    void Query()
    {
        // A missing answer is only traced; the run goes on and the next query is sent as planned.
        const auto status = link_.queryStatus();
        trace_.Service("status query", status ? "status " + std::to_string(*status) : "no answer",
                       status ? nlohmann::json{{"status", *status}} : nlohmann::json::object());
    }

    int Stop(const std::string& reason)
    {
        const std::uint32_t result = link_.stop();
        trace_.Service("stop", reason + " -> " + ExchangeName(result),
                       {{"reason", reason}, {"result", ExchangeName(result)}});
        // A component whose worker took the stop but whose process goes on
        // is told at once, not only when the grace period has run out.
        const auto grace = FromSeconds(o_.grace);
        const auto notice = std::min(grace, kStillRunningNotice);
        if (child_->WaitFor(notice)) return EndStatus("");
        trace_.Service("warning", std::string(result == 0 ? "the stop was acknowledged, but " : "") +
                                      "the component is still running; waiting up to " +
                                      FormatSeconds(o_.grace) + " (--grace) before ending it");
        if (child_->WaitFor(grace - notice)) return EndStatus("");
        return Abandon("the component did not end within " + FormatSeconds(o_.grace) + " after the stop command");
    }

    int NoServer()
    {
        return Abandon("the component's server did not appear within " + FormatSeconds(o_.serverTimeout) +
                       " (does it call VemoClientInit with the /ipcservname= switch?)");
    }

    int Abandon(const std::string& why)
    {
        // Traced before acting, so the reason is on record while the component is being ended,
        // which can take up to 7 seconds: 2 after the request to terminate and 5 after the kill.
        // The result is a failure, however the component ends.
        trace_.Service("error", why + "; terminating it");
        child_->Terminate();
        if (!child_->WaitFor(2s)) child_->Kill();
        child_->WaitFor(5s);
        return kExitFailure;
    }

    // A wait of zero only asks, without blocking.
    bool Ended() { return child_->WaitFor(0ms); }

    int EndStatus(const std::string& when)
    {
        // What the library said last comes before the end.
        library_->Flush();
        const platform::ChildExit exit = child_->Exit();
        const std::string suffix = when.empty() ? "" : " " + when;
        if (Crashed(exit)) {
            trace_.Service("error", "the component was " + EndedBy(exit) + suffix, EndFields(exit));
            return CrashStatus(exit);
        }
        trace_.Service(exit.code == 0 ? "end" : "error",
                       "the component exited with status " + std::to_string(exit.code) + suffix,
                       {{"status", exit.code}});
        return when.empty() ? exit.code : (exit.code != 0 ? exit.code : kExitFailure);
    }

    static std::string FormatSeconds(double seconds)
    {
        char text[32];
        // %g drops needless zeros: 10 gives "10 s" and 0.5 gives "0.5 s".
        std::snprintf(text, sizeof text, "%g s", seconds);
        return text;
    }

    // How long an attached library has to send its first statistics report.
    static constexpr std::chrono::milliseconds kStatisticsWait{3000};
    // How long a stopped component may take to end before the trace says it
    // is still running.
    static constexpr std::chrono::milliseconds kStillRunningNotice{500};

    const RunOptions& o_;
    Trace& trace_;
    service::ServiceEndpoint* endpoint_ = nullptr;
    // When an accepted attach was answered, and the log's length then.
    std::optional<std::pair<Clock::time_point, std::size_t>> attachAnswered_;
    std::unique_ptr<platform::ChildProcess> child_;
    service::ComponentLink link_;
    // Last, so that its thread has ended before anything it uses goes.
    std::unique_ptr<LibraryListener> library_;
};

}  // namespace

int RunComponent(const RunOptions& options, Trace& trace)
{
    // Setting up folders and files can throw. The session is gone by the time the handler runs,
    // but the trace belongs to the caller and can still take the error line.
    try {
        return Session(options, trace).Run();
    } catch (const std::exception& e) {
        trace.Service("error", e.what());
        return kExitFailure;
    }
}

}  // namespace vemo::tools
