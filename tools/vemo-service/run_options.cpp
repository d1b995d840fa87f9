#include "tools/vemo-service/run_options.h"

#include "transport/protocol.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>

namespace vemo::tools {

namespace {

bool ParseNumber(const std::string& text, std::uint32_t& value)
{
    if (text.empty()) return false;
    try {
        std::size_t used = 0;
        const unsigned long long parsed = std::stoull(text, &used, 0);
        if (used != text.size() || parsed > 0xFFFFFFFFull || text[0] == '-') return false;
        value = static_cast<std::uint32_t>(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const char* const kExamples = R"(
Examples:
  vemo-service run -- ./my_component
  vemo-service run --task nightly-scan --alert 0x00010005:1:"Threat found" \
      --alert 6:0:"Verbose trace" --reply get-config=level=high \
      --query-every 2 --forward 3:rescan --stop-after 10 -- ./my_component --verbose
  vemo-service run --json --root ./sandbox -- ./my_component > trace.jsonl

The component is started with /ipcservname=<a fresh name> added to its
arguments; VEMO_IPC_DIR and VEMO_REGISTRY_FILE are set for it unless they are
set already. Exit status: the component's own; 128 + N when signal N ended
it; 1 when it did not end within the grace period after the stop command or
never started its server; 2 for bad options; 127 when it cannot be started.)";

}  // namespace

bool ParseAlert(const std::string& text, service::ListedAlert& alert, std::string& error)
{
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        error = "alert " + text + ": expected ID:ENABLED:NAME";
        return false;
    }
    if (!ParseNumber(text.substr(0, first), alert.id)) {
        error = "alert " + text + ": ID must be a number (decimal or 0x-hex)";
        return false;
    }
    const std::string enabled = Lower(text.substr(first + 1, second - first - 1));
    if (enabled == "1" || enabled == "yes" || enabled == "on" || enabled == "true") {
        alert.enabled = 1;
    } else if (enabled == "0" || enabled == "no" || enabled == "off" || enabled == "false") {
        alert.enabled = 0;
    } else {
        error = "alert " + text + ": ENABLED must be 1 or 0";
        return false;
    }
    alert.name = text.substr(second + 1);
    return true;
}

bool ParseForward(const std::string& text, ForwardOption& forward, std::string& error)
{
    const std::size_t colon = text.find(':');
    std::uint32_t code = 0;
    if (!ParseNumber(text.substr(0, colon), code)) {
        error = "forward " + text + ": CODE must be a number";
        return false;
    }
    if (code < 0x100) code += kCommandBase;
    if (!IsForwardedCommand(code)) {
        error = "forward " + text + ": CODE must be 3, 4, 6, 7 or 8 (or 0xFF220003 and so on)";
        return false;
    }
    forward.code = code;
    if (colon != std::string::npos) forward.text = text.substr(colon + 1);
    return true;
}

int ParseCommandLine(int argc, char** argv, RunOptions& o, const std::string& defaultTransportFolder,
                     const std::string& defaultLibraryFolder)
{
    CLI::App app{"vemo-service: runs a component against a simulated Vemo service and shows everything it says."};
    app.require_subcommand(1);
    app.footer(kExamples);
    CLI::App* run = app.add_subcommand("run", "Start PROGRAM as the service would, attach it, serve it, stop it.");
    run->footer(kExamples);

    std::vector<std::string> alerts, replies, forwards;
    o.transportFolder = defaultTransportFolder;
    o.libraryFolder = defaultLibraryFolder;
    run->add_option("--task", o.task, "Task name given to the component at the attach")->capture_default_str();
    run->add_option("--alert", alerts,
                    "An alert the service lists, ID:ENABLED:NAME, repeatable; the low 16 bits of ID are the "
                    "number the component raises it by (e.g. 0x00010005:1:\"Threat found\")");
    run->add_flag("--json", o.json, "Print one JSON object a line instead of text");
    run->add_option("--root", o.root,
                    "Folder that file requests are served from (default: a fresh temporary folder, removed at "
                    "the end)")
        ->check(CLI::ExistingDirectory);
    run->add_option("--reply", replies,
                    "Reply for the custom command NAME: field 1001 holds TEXT, NAME=TEXT, repeatable (default: "
                    "the reply echoes the command's data)");
    run->add_option("--query-every", o.queryEvery, "Send a status query every SECONDS and show the answer")
        ->check(CLI::PositiveNumber);
    run->add_option("--forward", forwards,
                    "Send a forwarded command after the attach, CODE[:TEXT] with CODE 3, 4, 6, 7 or 8; TEXT "
                    "goes in field 1001 of its record; repeatable");
    run->add_option("--stop-after", o.stopAfter, "Send the stop command after SECONDS")->check(CLI::PositiveNumber);
    run->add_option("--grace", o.grace, "Seconds a stopped component has to end before it is terminated")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    run->add_option("--server-timeout", o.serverTimeout,
                    "Seconds the component has to start its server after it was started")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    run->add_option("--transport-folder", o.transportFolder,
                    "Folder holding libIPC.so, written into the registry file the component reads")
        ->capture_default_str();
    run->add_option("--library-folder", o.libraryFolder,
                    "Folder holding libVemoClient.so, put first in the component's library search path")
        ->capture_default_str();
    run->add_option("command", o.command, "PROGRAM [ARGS...] after --")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }

    std::string error;
    for (const std::string& text : alerts) {
        service::ListedAlert alert;
        if (!ParseAlert(text, alert, error)) {
            std::fprintf(stderr, "vemo-service: %s\n", error.c_str());
            return 2;
        }
        o.alerts.push_back(alert);
    }
    for (const std::string& text : replies) {
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "vemo-service: reply %s: expected NAME=TEXT\n", text.c_str());
            return 2;
        }
        o.replies[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const std::string& text : forwards) {
        ForwardOption forward;
        if (!ParseForward(text, forward, error)) {
            std::fprintf(stderr, "vemo-service: %s\n", error.c_str());
            return 2;
        }
        o.forwards.push_back(forward);
    }
    return -1;
}

}  // namespace vemo::tools
