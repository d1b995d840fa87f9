#include "tools/vemo-service/run_session.h"

#include "platform/tools/child_process.h"
#include "service/sandbox/file_sandbox.h"
#include "service/stand_in_service.h"
#include "transport/protocol.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace vemo::tools {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::chrono::milliseconds Seconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

std::string RandomSuffix()
{
    std::random_device random;
    char text[24];
    std::snprintf(text, sizeof text, "%08x%04x", random(), random() & 0xFFFF);
    return text;
}

// A folder that lives as long as the run when nobody named one.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix)
    {
        path_ = fs::temp_directory_path() / (prefix + RandomSuffix());
        fs::create_directories(path_);
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The environment the component finds the transport and the service
// through: kept when the user set it, otherwise private to this run.
struct RunEnvironment {
    std::unique_ptr<TemporaryFolder> folder;

    explicit RunEnvironment(const std::string& transportFolder)
    {
        const bool haveDir = !platform::GetEnvironment("VEMO_IPC_DIR").empty();
        const bool haveRegistry = !platform::GetEnvironment("VEMO_REGISTRY_FILE").empty();
        if (haveDir && haveRegistry) return;
        folder = std::make_unique<TemporaryFolder>("vemo-service-");
        if (!haveDir) {
            const fs::path ipc = folder->path() / "ipc";
            fs::create_directory(ipc);
            fs::permissions(ipc, fs::perms::owner_all, fs::perm_options::replace);
            platform::SetEnvironment("VEMO_IPC_DIR", ipc.string());
        }
        if (!haveRegistry) {
            const fs::path registry = folder->path() / "registry.reg";
            std::ofstream out(registry);
            out << "Windows Registry Editor Version 5.00\r\n\r\n"
                << "[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFiles]\r\n"
                << "\"Folder\"=\"" << Escaped(transportFolder) << "\"\r\n";
            platform::SetEnvironment("VEMO_REGISTRY_FILE", registry.string());
        }
    }

    static std::string Escaped(const std::string& value)
    {
        std::string out;
        for (char c : value) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out;
    }
};

std::vector<std::uint8_t> ForwardRecord(const ForwardOption& forward)
{
    service::RecordWriter record(forward.code);
    if (forward.text) record.Text(1001, *forward.text);
    return record.Finish();
}

std::string ExchangeText(std::uint32_t result)
{
    switch (result) {
    case 0: return "accepted";
    case 1: return "refused";
    case 3: return "timed out";
    default: return "failed";
    }
}

class Session {
public:
    Session(const RunOptions& options, Trace& trace) : o_(options), trace_(trace) {}

    int Run()
    {
        RunEnvironment environment(o_.transportFolder);
        if (!o_.libraryFolder.empty()) platform::PrependLibraryFolder(o_.libraryFolder);
        std::unique_ptr<TemporaryFolder> temporaryRoot;
        std::string root = o_.root;
        if (root.empty()) {
            temporaryRoot = std::make_unique<TemporaryFolder>("vemo-files-");
            root = temporaryRoot->path().string();
        }
        service::FileSandbox sandbox(root);

        service::ServiceEndpoint endpoint;
        endpoint.Messages().SetCallback([this](const service::ReceivedMessage& m) {
            // File requests are shown with their reply, below.
            if (IsFileRequest(m.code)) return;
            Description d = Describe(m);
            if (m.code == kCustomCommandMessage) AddCustomReply(m, d);
            trace_.Component(d);
        });
        for (const auto& [name, text] : o_.replies) {
            endpoint.SetCustomReply(name, service::CustomReply::Bytes(std::vector<std::uint8_t>(text.begin(),
                                                                                                text.end())));
        }
        endpoint.SetFileRequestHandler([this, &sandbox](const service::ReceivedMessage& m) {
            std::vector<std::uint8_t> reply = sandbox.Handle(m.code, ViewRecord(m.raw.data(), m.raw.size()));
            Description d = Describe(m);
            const std::string outcome = DescribeFileReply(m.code, service::DecodeRecord(reply), d.fields);
            d.text += (d.text.empty() ? "" : " ") + std::string("-> ") + outcome;
            trace_.Component(d);
            return std::optional<std::vector<std::uint8_t>>(std::move(reply));
        });
        if (!endpoint.Start()) {
            trace_.Service("error", "cannot serve \"" + endpoint.Name() +
                                        "\": is another service running in the same VEMO_IPC_DIR?");
            return kExitFailure;
        }
        trace_.Service("serve", Quoted(endpoint.Name()) + ", files from " + Quoted(root),
                       {{"endpoint", endpoint.Name()}, {"root", root}});

        const int status = Drive();
        endpoint.Stop();
        return status;
    }

private:
    // The reply the endpoint sends for this command, as configured.
    void AddCustomReply(const service::ReceivedMessage& m, Description& d)
    {
        service::CustomReply how = service::CustomReply::Echo();
        if (const auto name = m.Text(tag::customCommand::kName)) {
            if (const auto it = o_.replies.find(*name); it != o_.replies.end()) {
                how = service::CustomReply::Bytes(std::vector<std::uint8_t>(it->second.begin(), it->second.end()));
            }
        }
        const auto reply = service::BuildCustomReply(how, m);
        const auto bytes = reply ? service::DecodeRecord(*reply).Raw(tag::customReply::kData) : std::nullopt;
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
        child_ = platform::ChildProcess::Start(o_.command[0], arguments, error);
        if (!child_) {
            trace_.Service("error", error);
            return kExitCannotStart;
        }
        trace_.Service("start", Quoted(o_.command[0]) + " as process " + std::to_string(child_->Id()) +
                                    ", server " + Quoted(serverName),
                       {{"program", o_.command[0]}, {"pid", child_->Id()}, {"server", serverName}});

        if (!ConnectToComponent(serverName)) {
            if (Ended()) return EndStatus("before its server appeared");
            return platform::InterruptCount() > 0 ? Abandon("interrupted before the component's server appeared")
                                                  : NoServer();
        }
        Attach();

        const auto started = Clock::now();
        auto nextQuery = started + Seconds(o_.queryEvery);
        std::string reason;
        while (reason.empty()) {
            if (child_->WaitFor(50ms)) return EndStatus("");
            const auto now = Clock::now();
            if (platform::InterruptCount() > 0) reason = "interrupted";
            else if (o_.stopAfter > 0 && now - started >= Seconds(o_.stopAfter)) reason = "stop-after reached";
            if (o_.queryEvery > 0 && now >= nextQuery) {
                Query();
                nextQuery = now + Seconds(o_.queryEvery);
            }
        }
        return Stop(reason);
    }

    bool ConnectToComponent(const std::string& serverName)
    {
        const auto deadline = Clock::now() + Seconds(o_.serverTimeout);
        while (Clock::now() < deadline) {
            if (link_.Connect(serverName, 200)) return true;
            if (child_->WaitFor(0ms) || platform::InterruptCount() > 0) return false;
        }
        return false;
    }

    void Attach()
    {
        const std::uint32_t result = link_.Attach(o_.task, o_.alerts);
        nlohmann::json alerts = nlohmann::json::array();
        std::string text = "task " + Quoted(o_.task) + ", " + std::to_string(o_.alerts.size()) + " alerts";
        for (const auto& a : o_.alerts) {
            alerts.push_back({{"id", a.id}, {"enabled", a.enabled != 0}, {"name", a.name}});
            text += " " + Hex(a.id) + (a.enabled ? "" : " (disabled)");
        }
        trace_.Service("attach", text + " -> " + ExchangeText(result),
                       {{"task", o_.task}, {"alerts", alerts}, {"result", result}});
        for (const ForwardOption& forward : o_.forwards) {
            const std::uint32_t r = link_.Forward(forward.code, ForwardRecord(forward));
            trace_.Service("forward",
                           Hex(forward.code) + (forward.text ? " " + Quoted(*forward.text) : "") + " -> " +
                               ExchangeText(r),
                           {{"code", forward.code}, {"result", r}});
        }
    }

    void Query()
    {
        const auto status = link_.QueryStatus();
        trace_.Service("status query", status ? "status " + std::to_string(*status) : "no answer",
                       status ? nlohmann::json{{"status", *status}} : nlohmann::json::object());
    }

    int Stop(const std::string& reason)
    {
        const std::uint32_t result = link_.Stop();
        trace_.Service("stop", reason + " -> " + ExchangeText(result), {{"reason", reason}, {"result", result}});
        if (child_->WaitFor(Seconds(o_.grace))) return EndStatus("");
        return Abandon("the component did not end within " + FormatSeconds(o_.grace) + " after the stop command");
    }

    int NoServer()
    {
        return Abandon("the component's server did not appear within " + FormatSeconds(o_.serverTimeout) +
                       " (does it call VemoClientInit with the /ipcservname= switch?)");
    }

    int Abandon(const std::string& why)
    {
        trace_.Service("error", why + "; terminating it");
        child_->Terminate();
        if (!child_->WaitFor(2s)) child_->Kill();
        child_->WaitFor(5s);
        return kExitFailure;
    }

    bool Ended() { return child_->WaitFor(0ms); }

    int EndStatus(const std::string& when)
    {
        const platform::ChildExit exit = child_->Exit();
        const std::string suffix = when.empty() ? "" : " " + when;
        if (exit.signalled) {
            trace_.Service("error", "the component was ended by signal " + std::to_string(exit.code) + suffix,
                           {{"signal", exit.code}});
            return 128 + exit.code;
        }
        trace_.Service(exit.code == 0 ? "end" : "error",
                       "the component exited with status " + std::to_string(exit.code) + suffix,
                       {{"status", exit.code}});
        return when.empty() ? exit.code : (exit.code != 0 ? exit.code : kExitFailure);
    }

    static std::string FormatSeconds(double seconds)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g s", seconds);
        return text;
    }

    const RunOptions& o_;
    Trace& trace_;
    std::unique_ptr<platform::ChildProcess> child_;
    service::ComponentLink link_;
};

}  // namespace

int RunComponent(const RunOptions& options, Trace& trace)
{
    try {
        return Session(options, trace).Run();
    } catch (const std::exception& e) {
        trace.Service("error", e.what());
        return kExitFailure;
    }
}

}  // namespace vemo::tools
