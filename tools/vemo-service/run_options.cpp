#include "tools/vemo-service/run_options.h"

#include "tools/vemo-service/nearest_name.h"
#include "tools/vemo-service/tool_error.h"
#include "transport/protocol.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <variant>
#include <vector>

namespace vemo::tools {

namespace {

// Base 0 lets stoull choose by prefix: "0x10" is 16, "10" is 10, and a leading zero means octal,
// so "010" is 8. The value is written only on success.
bool ParseNumber(const std::string& text, std::uint32_t& value)
{
    if (text.empty()) return false;
    try {
        std::size_t used = 0;
        const unsigned long long parsed = std::stoull(text, &used, 0);
        // Trailing text such as "5x" leaves used short of the size. stoull accepts a minus sign
        // and wraps, so "-18446744073709551615" would come out as 1 and pass the range check
        // without the sign test.
        if (used != text.size() || parsed > 0xFFFFFFFFull || text[0] == '-') return false;
        value = static_cast<std::uint32_t>(parsed);
        return true;
    } catch (...) {
        // stoull throws when there are no digits and when the number does not fit its type; both
        // are just "not a number" to the callers.
        return false;
    }
}

std::string Lower(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

#ifndef VEMO_VERSION
#define VEMO_VERSION "unknown"
#endif

const char* const kExamples = R"(
Examples:
  vemo-service run -- ./my_component
  vemo-service run --task nightly-scan --alert 0x00010005:1:"Threat found" \
      --alert 6:0:"Verbose trace" --reply get-config=level=high \
      --query-every 2 --forward 3:rescan --stop-after 10 -- ./my_component --verbose
  vemo-service run --json --root ./sandbox -- ./my_component > trace.jsonl
  vemo-service test --junit report.xml checks.toml -- ./my_component
The component is started with /ipcservname=<a fresh name> added to its
arguments. On Linux VEMO_IPC_DIR and VEMO_REGISTRY_FILE are set for it unless
they are set already; on Windows it loads IPC.dll from the folder the machine
registry names, which is checked, never written. Everything after the first -- is the component's command line.

Exit status:
  the component's own  it ended by itself or after the stop command
  128 + N              signal N ended it; on Windows an exception counts as
                       the signal of its kind: 139 for an access violation
                       (as SIGSEGV), 132 illegal instruction, 136 division
                       by zero, 134 any other
  1                    it did not end within the grace period, never started
                       its server, the run was interrupted before it, or (test)
                       a step failed
  64                   bad options or a bad script
  127                  it could not be started (run and test alike)
The tool's own statuses always come with an "error" line in the trace.)";

// The smallest and largest SECONDS accepted: large enough for any run,
// small enough that its milliseconds fit every clock.
constexpr double kMaxSeconds = 1000000;

// Help that shows where the component's command line goes.
class Usage : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override
    {
        std::string usage = CLI::Formatter::make_usage(app, name);
        // The top-level usage names no component, so only the subcommands get the extra words.
        if (app->get_parent() == nullptr) return usage;
        while (!usage.empty() && usage.back() == '\n') usage.pop_back();
        // The trailing newlines are cut first so that the addition lands on the usage line itself.
        return usage + " -- PROGRAM [ARGS...]\n";
    }
};

// Where an error line goes, read from the command line before it is parsed:
// a command line that cannot be parsed still has its trace.
struct TraceChoice {
    bool json = false;
    std::string file;
};

// The caller passes the position of "--" as argc, so a --json meant for the component does not
// change how errors are shown.
TraceChoice ChosenTrace(int argc, char** argv)
{
    TraceChoice choice;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") choice.json = true;
        // Both spellings of the option are recognised, and a later one replaces an earlier one.
        if (a == "--trace-file" && i + 1 < argc) choice.file = argv[i + 1];
        // 13 is the length of "--trace-file=", so what remains is the file name.
        if (a.rfind("--trace-file=", 0) == 0) choice.file = a.substr(13);
    }
    return choice;
}

// What was wrong with the words CLI11 did not take, with the likely fix.
std::string Unexpected(const CLI::App& command, const std::vector<std::string>& extras)
{
    // The long names are collected with their dashes, so that they compare directly with what the
    // user typed.
    std::vector<std::string> options;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
    }
    // An unknown option anywhere in the list is reported before a stray word, even if the word
    // came first. A lone "-" counts as a word.
    for (const std::string& extra : extras) {
        if (extra.size() > 1 && extra[0] == '-') {
            // Cuts off a value, so "--tsk=demo" is looked up as "--tsk"; without an equals sign
            // the whole word is kept.
            const std::string name = extra.substr(0, extra.find('='));
            return "unknown option '" + name + "' for " + command.get_name() + DidYouMean(name, options);
        }
    }
    // Needs at least one extra; the caller calls this only when the list is not empty.
    const std::string& word = extras.front();
    return "'" + word + "' was not expected: the component's command line goes after --, as in: vemo-service " +
           command.get_name() + (command.get_name() == "test" ? " SCRIPT" : "") + " -- " + word;
}

// Where our options end: at the first "--", after which everything is the
// component's, even what looks like one of ours or follows a repeatable
// option.
int OursEnd(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--") return i;
    }
    return argc;
}

// The command is looked at first, so that a mistyped one is told as such.
std::optional<std::string> UnknownCommand(int ours, char** argv)
{
    for (int i = 1; i < ours; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        if (word != "run" && word != "test")
            return "unknown command '" + word + "'" + DidYouMean(word, {"run", "test"}) + " (vemo-service run or test)";
        break;
    }
    return std::nullopt;
}

// The words an option took, kept until the parse is over and turned into
// settings then, so that a bad value is told in the tool's own words.
struct Words {
    std::string one;
    std::vector<std::string> each;
};

// An option that sets a member straight away: a flag, or one value that
// CLI11 reads and checks itself.
using Bind = CLI::Option* (*)(CLI::App&, const std::string& name, const std::string& help, RunOptions&);

template <bool RunOptions::*Member>
CLI::Option* Flag(CLI::App& command, const std::string& name, const std::string& help, RunOptions& o)
{
    return command.add_flag(name, o.*Member, help);
}

template <auto Member>
CLI::Option* Value(CLI::App& command, const std::string& name, const std::string& help, RunOptions& o)
{
    return command.add_option(name, o.*Member, help);
}

// One value: a number of seconds, 0 allowed or not.
struct Seconds {
    double RunOptions::*member;
    bool zeroAllowed;
};

// A repeatable value, each one read into the options after the parse.
using Each = bool (*)(const std::string& text, RunOptions&, std::string& error);

bool AddAlert(const std::string& text, RunOptions& o, std::string& error)
{
    service::ListedAlert alert;
    if (!ParseAlert(text, alert, error)) return false;
    o.alerts.push_back(alert);
    return true;
}

bool AddReply(const std::string& text, RunOptions& o, std::string& error)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "reply " + text + ": expected NAME=TEXT";
        return false;
    }
    o.replies[text.substr(0, equals)] = text.substr(equals + 1);
    return true;
}

bool AddForward(const std::string& text, RunOptions& o, std::string& error)
{
    ForwardOption forward;
    if (!ParseForward(text, forward, error)) return false;
    o.forwards.push_back(forward);
    return true;
}

enum class Commands { kRun, kTest, kBoth };

// What the help shows beside an option, or what it must have.
enum class Mark { kNone, kRequired, kShowsDefault };

// One option: its name (a name without dashes is a positional one), the
// commands that take it, its help, what it sets and CLI11's check of it.
struct OptionRow {
    const char* name;
    Commands commands;
    const char* help;
    std::variant<Bind, Seconds, Each> sets;
    std::optional<CLI::Validator> check = std::nullopt;
    const char* typeName = nullptr;  // CLI11's own when null
    Mark mark = Mark::kNone;
};

// The options, in the order the help lists them.
const std::vector<OptionRow>& Options()
{
    static const std::vector<OptionRow> rows = {
        {"script", Commands::kTest, "The test script (TOML)", Value<&RunOptions::script>, CLI::ExistingFile, "SCRIPT",
         Mark::kRequired},
        {"--junit", Commands::kTest, "Also write the steps' results as JUnit XML to FILE", Value<&RunOptions::junit>,
         std::nullopt, "FILE"},
        {"--task", Commands::kRun, "Task name given to the component at the attach", Value<&RunOptions::task>,
         std::nullopt, nullptr, Mark::kShowsDefault},
        {"--alert", Commands::kRun,
         "An alert the service lists, ID:ENABLED:NAME, repeatable; the low 16 bits of ID are the "
         "number the component raises it by (e.g. 0x00010005:1:\"Threat found\")",
         AddAlert},
        {"--json", Commands::kRun,
         "Print one JSON object a line instead of text; the component's standard output then goes to "
         "standard error, so every line of the trace is JSON",
         Flag<&RunOptions::json>},
        {"--trace-file", Commands::kRun, "Write the trace to FILE instead of standard output",
         Value<&RunOptions::traceFile>},
        {"--reply", Commands::kRun,
         "NAME=TEXT: answer the custom command NAME with TEXT (field 1001 of the reply); repeatable. "
         "A command without one is answered with its own data",
         AddReply},
        {"--query-every", Commands::kRun,
         "Send a status query every SECONDS and show the answer (0, the default: never)",
         Seconds{&RunOptions::queryEvery, true}, std::nullopt, "SECONDS"},
        {"--forward", Commands::kRun,
         "Send a forwarded command after the attach, CODE[:TEXT] with CODE 3, 4, 6, 7 or 8; TEXT "
         "goes in field 1001 of its record; repeatable",
         AddForward},
        {"--stop-after", Commands::kRun,
         "Send the stop command SECONDS after the attach (0, the default: only on Ctrl-C or when the "
         "component ends)",
         Seconds{&RunOptions::stopAfter, true}, std::nullopt, "SECONDS"},
        {"--root", Commands::kBoth,
         "Folder that file requests are served from (default: a fresh temporary folder, removed "
         "at the end)",
         Value<&RunOptions::root>, CLI::ExistingDirectory},
        {"--grace", Commands::kBoth, "Seconds a stopped component has to end before it is terminated (default 10)",
         Seconds{&RunOptions::grace, false}, std::nullopt, "SECONDS"},
        {"--server-timeout", Commands::kBoth,
         "Seconds the component has to start its server after it was started (default 10)",
         Seconds{&RunOptions::serverTimeout, false}, std::nullopt, "SECONDS"},
        {"--transport-folder", Commands::kBoth,
         "Folder holding the transport (libIPC.so, IPC.dll): on Linux written into the "
         "registry file the component reads, on Windows checked against the registry",
         Value<&RunOptions::transportFolder>, std::nullopt, nullptr, Mark::kShowsDefault},
        {"--library-folder", Commands::kBoth,
         "Folder holding the client library, put first in the component's library search "
         "path (LD_LIBRARY_PATH; PATH on Windows)",
         Value<&RunOptions::libraryFolder>, std::nullopt, nullptr, Mark::kShowsDefault},
        {"--max-messages", Commands::kBoth,
         "Messages the service keeps for its checks (default 10000); older ones are forgotten, and "
         "data blocks over 64 KiB are kept as their size and digest",
         Value<&RunOptions::maxMessages>, CLI::PositiveNumber},
        {"--max-log-memory", Commands::kBoth,
         "MiB of data that the messages kept for the checks may hold (default 64); older ones "
         "are forgotten beyond it",
         Value<&RunOptions::maxLogMemoryMiB>, CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 20)},
        {"--max-block-memory", Commands::kBoth,
         "MiB that the data blocks being received may hold at once, over all connections "
         "(default 256); a block that would pass it is declined",
         Value<&RunOptions::maxBlockMemoryMiB>, CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 20)},
        {"--max-connections", Commands::kBoth,
         "Connections the service keeps open at once (default 4096); a newcomer at the cap, or "
         "beyond one process's share of an eighth of it, is refused",
         Value<&RunOptions::maxConnections>, CLI::Range(1u, 1u << 20)},
    };
    return rows;
}

void AddOption(CLI::App& command, const OptionRow& row, RunOptions& o, Words& words)
{
    CLI::Option* option = nullptr;
    if (const Bind* bind = std::get_if<Bind>(&row.sets)) {
        option = (*bind)(command, row.name, row.help, o);
    } else if (std::holds_alternative<Seconds>(row.sets)) {
        option = command.add_option(row.name, words.one, row.help);
    } else {
        option = command.add_option(row.name, words.each, row.help);
    }
    if (row.mark == Mark::kRequired) option->required();
    if (row.check) option->check(*row.check);
    if (row.typeName != nullptr) option->type_name(row.typeName);
    if (row.mark == Mark::kShowsDefault) option->capture_default_str();
}

// Turns the words kept into settings: the single values first, then the
// repeatable ones; false with the first fault found.
bool TakeWords(const std::vector<OptionRow>& rows, const std::vector<Words>& words, RunOptions& o, std::string& error)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto* seconds = std::get_if<Seconds>(&rows[i].sets);
        if (seconds != nullptr && !words[i].one.empty() &&
            !ParseSeconds(rows[i].name, words[i].one, seconds->zeroAllowed, o.*(seconds->member), error))
            return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Each* each = std::get_if<Each>(&rows[i].sets);
        for (std::size_t k = 0; each != nullptr && k < words[i].each.size(); ++k) {
            if (!(*each)(words[i].each[k], o, error)) return false;
        }
    }
    return true;
}

}  // namespace

// Splits at the first two colons only, so the name may hold more of them. In 0x00010005:1:Threat
// found the colons are at 10 and 12, which gives id 65541, enabled 1 and the name "Threat found".
// On failure the alert may already be partly filled, so callers must drop it.
bool ParseAlert(const std::string& text, service::ListedAlert& alert, std::string& error)
{
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    // Without a first colon the second is npos as well, so one test covers both missing.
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
    // When there is no colon, the npos length takes the whole text as the code.
    if (!ParseNumber(text.substr(0, colon), code)) {
        error = "forward " + text + ": CODE must be a number";
        return false;
    }
    // Short codes are offsets from the command base: 3 becomes kCommandBase + 3, while a full code
    // such as 0xFF220003 is too large for this branch and stays as it is. Both then face the same
    // check.
    if (code < 0x100) code += kCommandBase;
    if (!IsForwardedCommand(code)) {
        error = "forward " + text + ": CODE must be 3, 4, 6, 7 or 8 (or 0xFF220003 and so on)";
        return false;
    }
    forward.code = code;
    // "3:" gives a text that is present but empty, "3" gives none. The difference matters later,
    // when the record gets its text field only if a text is present.
    if (colon != std::string::npos) forward.text = text.substr(colon + 1);
    return true;
}

// Takes whatever stod reads in full, so "2.5" and "1e3" work, while "5s" is refused for its
// leftover letter and "inf" for passing the upper limit. The result is written only on success,
// which lets callers keep a default in it.
bool ParseSeconds(const std::string& option, const std::string& text, bool zeroAllowed, double& seconds,
                  std::string& error)
{
    const std::string range = zeroAllowed ? "0 to 1000000 (0: never)" : "above 0, at most 1000000";
    double value = 0;
    bool ok = !text.empty();
    if (ok) {
        try {
            std::size_t used = 0;
            value = std::stod(text, &used);
            ok = used == text.size();
        } catch (...) {
            ok = false;
        }
    }
    // NaN fails every comparison, so it is refused here too.
    if (!ok || !(value >= 0 && value <= kMaxSeconds) || (value == 0 && !zeroAllowed)) {
        error = option + " " + text + ": expected a number of seconds, " + range;
        return false;
    }
    seconds = value;
    return true;
}

int ParseCommandLine(int argc, char** argv, RunOptions& o, const std::string& defaultTransportFolder,
                     const std::string& defaultLibraryFolder)
{
    const int ours = OursEnd(argc, argv);
    o.command.assign(argv + std::min(ours + 1, argc), argv + argc);

    const TraceChoice trace = ChosenTrace(ours, argv);
    auto fail = [&](const std::string& message) {
        ReportToolError(message, trace.json, trace.file);
        return kExitUsage;
    };
    if (const std::optional<std::string> mistyped = UnknownCommand(ours, argv)) return fail(*mistyped);

    CLI::App app{"vemo-service: runs a component against a simulated Vemo service and shows everything it says."};
    app.formatter(std::make_shared<Usage>());
    app.require_subcommand(1);
    // Only our own options are options: "/abs/script.toml" is a path on
    // every system, also where CLI11 would read "/name" as an option.
    app.allow_windows_style_options(false);
    app.footer(kExamples);
    app.set_version_flag("--version", std::string("vemo-service ") + VEMO_VERSION);
    CLI::App* run = app.add_subcommand("run", "Start PROGRAM as the service would, attach it, serve it, stop it.");
    CLI::App* test = app.add_subcommand(
        "test", "Run SCRIPT's steps against PROGRAM: attach, expect, forward, misbehave, stop; exit 0 when all pass.");

    o.transportFolder = defaultTransportFolder;
    o.libraryFolder = defaultLibraryFolder;
    const std::vector<OptionRow>& rows = Options();
    std::vector<Words> words(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].commands != Commands::kTest) AddOption(*run, rows[i], o, words[i]);
        if (rows[i].commands != Commands::kRun) AddOption(*test, rows[i], o, words[i]);
    }
    for (CLI::App* command : {run, test}) {
        command->footer(kExamples);
        command->allow_extras();
    }
    try {
        app.parse(ours, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(e.what());
    }
    o.test = test->parsed();
    const CLI::App& command = o.test ? *test : *run;
    if (!command.remaining().empty()) return fail(Unexpected(command, command.remaining()));

    if (o.command.empty()) return fail("no component: give PROGRAM [ARGS...] after --");
    std::string error;
    if (!TakeWords(rows, words, o, error)) return fail(error);
    return -1;
}

}  // namespace vemo::tools
