// vemo-service run end to end: the real tool, the real libraries and
// components that behave and misbehave, each run through a POSIX shell that
// gives it its streams and environment. On Windows scripts/cross-build runs
// the demo through vemo-service.exe under Wine.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What one shell run leaves behind: the status its trailing echo wrote, and the full contents of
// both streams.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool with arguments in a shell, in an environment of its own.
ToolRun RunTool(const std::string& arguments)
{
    // The random part of the name keeps tests that run at the same time from writing over each
    // other's out, err and status files.
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("vemo-tool-test-" + std::to_string(random()));
    fs::create_directories(dir);
    // The tool's output goes to $OUT; arguments may go on with more shell.
    const std::string command = "unset VEMO_IPC_DIR VEMO_REGISTRY_FILE; OUT='" + (dir / "out").string() +
                                "'; exec >\"$OUT\" 2>'" + (dir / "err").string() +
                                "' </dev/null; '" VEMO_SERVICE_TOOL "' " + arguments + "; echo $? >'" +
                                (dir / "status").string() + "'";
    // The arguments are pasted in unquoted, which lets a caller add quotes, redirections, pipes or
    // further commands. The trailing echo records the status of whatever came last in them, which
    // for the validator runs is python3 and not the tool.
    ToolRun run;
    // What the shell itself returns is ignored, since its last command is the echo. The call
    // blocks until the shell has ended, so the status file is complete when it is read below.
    std::system(command.c_str());
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // The leading 0 keeps stoi from throwing on an empty status file, which then reads as 0.
    // Otherwise it changes nothing: 139 and a newline become 0139, which stoi takes as decimal and
    // reads up to the newline.
    run.status = std::stoi("0" + slurp(dir / "status"));
    run.out = slurp(dir / "out");
    run.err = slurp(dir / "err");
    // The streams are held in the result by now. The folder is gone before the caller checks
    // anything, which is why failing checks print run.out and run.err instead of naming a file.
    fs::remove_all(dir);
    return run;
}

// A file that cannot be opened gives an empty string and no error, so a report that was not
// written shows up as a failed search in the caller.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of its own for a test's scripts and reports, removed after it.
struct ScratchFolder {
    // The name is drawn once, before the constructor's body makes the folder. The destructor
    // removes that folder with all its contents, also when a failed ASSERT leaves the test early,
    // so the object has to outlive the runs that use its files.
    fs::path path = fs::temp_directory_path() / ("vemo-scripts-" + std::to_string(std::random_device()()));
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder() { fs::remove_all(path); }
    // The temporary stream is closed at the end of its statement, so the file is complete before a
    // tool run opens it. Writing the same name again replaces the old text, which the loops over
    // scripts rely on. The returned path is ready to be put between quotes in a command.
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
};

// One alert is listed as enabled and one as disabled, so the trace can show that the second stays
// silent. The reply is split at its first =, so get-config is answered with "level=high", 10
// bytes. What follows -- is the component's command line.
const char* const kDemoOptions =
    "--task demo --alert 0x00030005:1:Threat --alert 6:0:Quiet --reply get-config=level=high "
    "--query-every 1 --forward 3:rescan --stop-after 2 -- '" SAMPLE_COMPONENT "'";

TEST(PosixVemoServiceRun, DemoTraceHoldsEveryMessageOfTheSample)
{
    const ToolRun run = RunTool(std::string("run ") + kDemoOptions);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The byte counts can be worked out: "engine-version" has 14 characters and its NUL makes 15,
    // and "level=high" has 10. The lines that begin with [component] are the sample's own output,
    // which in text mode shares standard output with the trace.
    const char* const expected[] = {
        "> serve",
        "> start",
        "> attach",
        "statistics",
        "> forward",
        "status ",
        "status 5 at 40%",
        "alert ",
        "0x00030005 \"Threat\"",
        "event ",
        "custom command       \"get-config\" with 15 bytes \"engine-version\\x00\" -> reply 10 bytes \"level=high\"",
        "settings update",
        "quarantine request",
        "create directory",
        "create file",
        "write file",
        "get file size",
        "set file pointer",
        "read file",
        "close file",
        "find first file",
        "find next file",
        "find close",
        "restart request",
        "> status query",
        "> stop",
        "status 3 (task \"demo\")",
        "> end",
        "[component] get-config answered with 10 bytes: level=high",
        "[component] wrote 29 bytes, read back 29: same",
        "[component] stopped cleanly"};
    // Each text is searched for from the start of the output, so the list proves presence and says
    // nothing about order.
    for (const char* text : expected) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    // The disabled alert never leaves the component.
    EXPECT_EQ(run.out.find("0x00000006 \"Quiet\":"), std::string::npos);
}

TEST(PosixVemoServiceRun, JsonLinesParse)
{
    const ToolRun run = RunTool(std::string("run --json ") + kDemoOptions);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    // Counted here so that the number of lines the validator reports can be compared with the
    // number that parsed.
    int parsed = 0;
    bool sawAlert = false;
    while (std::getline(lines, line)) {
        // Every line, none of the component's own among them.
        const auto json = nlohmann::json::parse(line);
        ASSERT_TRUE(json.contains("time") && json.contains("source") && json.contains("message")) << line;
        if (json["message"] == "alert") {
            sawAlert = true;
            EXPECT_EQ(json["fields"]["id"], 0x00030005u);
            EXPECT_EQ(json["fields"]["name"], "Threat");
            EXPECT_EQ(json["fields"]["component"], 4711u);
        }
        ++parsed;
    }
    // An empty or cut-off trace would pass the loop without a single check, so a minimum number of
    // lines is asked for.
    EXPECT_GT(parsed, 20);
    EXPECT_TRUE(sawAlert);
    // With --json the component's output moves to standard error, which is what leaves standard
    // output as pure JSON lines for the loop above.
    EXPECT_NE(run.err.find("[component] stopped cleanly"), std::string::npos) << run.err;

    // Every line holds to the schema that is shipped with the tool.
    ScratchFolder scratch;
    const std::string trace = scratch.write("trace.jsonl", run.out);
    // RunTool puts the tool's name in front of the arguments, so a quiet --version uses it up and
    // the validator follows as a command of its own. The validator's output is sent to $OUT again,
    // errors included, and its status is the one recorded.
    const ToolRun valid = RunTool("--version >/dev/null; python3 '" TRACE_VALIDATOR "' '" TRACE_SCHEMA "' '" + trace +
                                  "' >\"$OUT\" 2>&1");
    EXPECT_EQ(valid.status, 0) << valid.out;
    EXPECT_NE(valid.out.find(std::to_string(parsed) + " lines valid"), std::string::npos) << valid.out;
}

TEST(PosixVemoServiceRun, TraceFileKeepsStandardOutputForTheComponent)
{
    // The trace lies outside the folder RunTool makes, because that folder is removed before
    // RunTool returns.
    const fs::path trace = fs::temp_directory_path() / ("vemo-trace-" + std::to_string(std::random_device()()));
    const ToolRun run =
        RunTool("run --json --trace-file '" + trace.string() + "' --stop-after 1 -- '" SAMPLE_COMPONENT "'");
    std::ifstream in(trace);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        EXPECT_NO_THROW(nlohmann::json::parse(line)) << line;
        ++lines;
    }
    fs::remove(trace);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(lines, 20);
    // Once the trace has a file of its own, the component keeps standard output even with --json,
    // where it would otherwise be moved to standard error.
    EXPECT_NE(run.out.find("[component] stopped cleanly"), std::string::npos) << run.out;
}

// Runs that end well and show in their output what they are about.
TEST(PosixVemoServiceRun, RunsThatShowWhatTheyCheck)
{
    struct Case {
        const char* name;
        std::string arguments;
        std::vector<const char*> texts;
    };
    // Adjacent literals without a comma form one text, so the echoed arguments have to follow each
    // other line by line. The component numbers them from the one after its mode: echo-args is not
    // printed, --its-own-options is argument 1, and the switch the tool adds comes out as argument
    // 4.
    const Case cases[] = {
        // The options after the component's name are its own, also after a
        // repeatable option and a second "--"; the server switch comes last.
        {"component options after a repeatable option",
         "run --forward 3:rescan --stop-after 1 -- '" MISBEHAVING_COMPONENT "' echo-args --its-own-options -- --more",
         {"[component] argument 1: \"--its-own-options\"\n[component] argument 2: \"--\"\n"
          "[component] argument 3: \"--more\"\n[component] argument 4: \"/ipcservname=",
          "> stop"}},
        // The warning waits three seconds for a report that may be slow to come.
        {"ignored attach is explained",
         "run --stop-after 4 -- '" MISBEHAVING_COMPONENT "' no-attach-callback",
         {"the component registered no attach callback"}},
        {"component built elsewhere finds the libraries",
         "run --stop-after 1 -- '" OWN_COMPONENT "'",
         {"[component] stopped cleanly"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        for (const char* text : c.texts) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

TEST(PosixVemoServiceRun, StopAfterCountsFromTheAttach)
{
    // The component takes 1.5 s over the first of two forwarded commands,
    // which holds the tool up in the second; the stop is due one second
    // after the attach, so it goes as soon as the forwards are through. The
    // status queries every quarter of a second tell: one that fell due
    // meanwhile may go with the stop, a stop counted from the forwards would
    // come after several.
    const ToolRun run =
        RunTool("run --json --stop-after 1 --query-every 0.25 --forward 3 --forward 3 -- '" MISBEHAVING_COMPONENT
                "' slow-forward");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Turns a time of day into seconds by fixed positions: "09:01:02.500" gives 9 * 3600 + 1 * 60
    // + 2.5 = 32462.5.
    auto seconds = [](const std::string& time) {
        return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stod(time.substr(6));
    };
    std::vector<std::string> events;
    // A value of -1 means that no such line was seen. With two forwards the later line overwrites
    // the first, so forwarded ends up as the time of the last one.
    double attach = -1, forwarded = -1;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto json = nlohmann::json::parse(line);
        events.push_back(json["message"].get<std::string>());
        if (json["message"] == "attach") attach = seconds(json["time"]);
        if (json["message"] == "forward") forwarded = seconds(json["time"]);
    }
    ASSERT_GE(attach, 0) << run.out;
    // The stop fell due while the tool was held up: the component's pause
    // makes this so.
    ASSERT_GE(forwarded - attach, 1.0) << "the forwards were not held up\n" << run.out;
    // Searching backwards finds the last forward, and base() of that reverse iterator points at
    // the element just after it. The count below therefore starts with the first event behind both
    // forwards.
    const auto afterForwards = std::find(events.rbegin(), events.rend(), "forward").base();
    const auto stop = std::find(afterForwards, events.end(), "stop");
    ASSERT_NE(stop, events.end()) << "no stop after the forwards\n" << run.out;
    // At one query every 0.25 s, a stop counted from the forwards would leave room for about four
    // queries in its second, well above the one allowed here.
    EXPECT_LE(std::count(afterForwards, stop, "status query"), 1) << run.out;
}

TEST(PosixVemoServiceRun, FrameThatBreaksTheProtocolIsNamedInTheTrace)
{
    const ToolRun run = RunTool("run --json -- '" BAD_FRAME_COMPONENT "'");
    // The component returns 0 only if its frame was sent in full and its receive then ended in -1.
    // An answer from the service would make it return 11, so this status also shows that the
    // connection was closed without a reply.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::string line;
    // The line is declared outside the loop so that the match survives the break. Lines that do
    // not match are cleared, which makes an empty string mean that no protocol error was traced.
    for (std::istringstream lines(run.out); std::getline(lines, line);) {
        if (nlohmann::json::parse(line)["message"] == "protocol error") break;
        line.clear();
    }
    ASSERT_FALSE(line.empty()) << run.out;
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["fields"]["expected"], "a command header");
    EXPECT_EQ(json["fields"]["received"], 32);
    // Eight bytes as two digits each with seven spaces between them take 23 characters, so this
    // compares the first eight of the 32 bytes sent. The first four are the magic word named in
    // the text below.
    EXPECT_EQ(json["fields"]["frame"].get<std::string>().substr(0, 23), "11 11 11 11 01 00 11 FF");
    EXPECT_NE(json["text"].get<std::string>().find("got a frame with magic 0x11111111"), std::string::npos) << line;

    // The schema is checked for this kind of line alone, since the demo's trace holds no protocol
    // error to check it with.
    ScratchFolder scratch;
    const std::string trace = scratch.write("trace.jsonl", line + "\n");
    const ToolRun valid = RunTool("--version >/dev/null; python3 '" TRACE_VALIDATOR "' '" TRACE_SCHEMA "' '" + trace +
                                  "' >\"$OUT\" 2>&1");
    EXPECT_EQ(valid.status, 0) << valid.out;
}

TEST(PosixVemoServiceRun, RefusedFileRequestsSayWhy)
{
    const ToolRun run = RunTool("run -- '" MISBEHAVING_COMPONENT "' bad-paths");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The component ignores the results of its calls and ends with 0, so the refusals can be seen
    // in the trace alone. It makes the directory "twice" two times, and the second request is the
    // one refused.
    for (const char* text : {"\"../outside.txt\" (write, create always) -> failed: outside the root",
                             "\"missing.txt\" mode 0 -> failed: not found", "\"twice\" -> failed: exists already"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

TEST(PosixVemoServiceRun, ClosedOutputStopsTheComponentAndCleansUp)
{
    // The trace piped into head, which leaves after two lines; the tool
    // must stop the component and remove its folders, in a TMPDIR of its own.
    const fs::path tmp = fs::temp_directory_path() / ("vemo-pipe-" + std::to_string(std::random_device()()));
    fs::create_directories(tmp);
    // TMPDIR is changed inside the shell, after RunTool has chosen its own folder, so the capture
    // files do not count as leftovers. The run has no --stop-after; the queries every 0.1 s keep
    // it writing, so it soon meets the closed pipe. The recorded status is that of head and is not
    // checked.
    const ToolRun run = RunTool("--version >/dev/null; export TMPDIR='" + tmp.string() +
                                "'; { '" VEMO_SERVICE_TOOL "' run --query-every 0.1 -- '" SAMPLE_COMPONENT
                                "'; } | head -n 2 >\"$OUT\"");
    std::vector<std::string> left;
    // The names are collected before the folder is removed, so that a failure can still tell what
    // was left behind.
    for (const auto& entry : fs::directory_iterator(tmp)) left.push_back(entry.path().filename().string());
    fs::remove_all(tmp);
    EXPECT_TRUE(left.empty()) << left.front();
    // The second line names the component's process, which must be gone.
    const std::size_t at = run.out.find(" as process ");
    ASSERT_NE(at, std::string::npos) << run.out;
    // The text " as process " is 12 characters long, so the number begins right behind it, and
    // stoi stops at the first character that is no digit.
    const int pid = std::stoi(run.out.substr(at + 12));
    // On Linux a process that has ended but was not waited for still has its entry in /proc, so a
    // missing entry shows that the tool collected it as well.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid;
}

TEST(PosixVemoServiceRun, ComponentsThatGoWrongAreReported)
{
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        const char* message;
        // Said before the message, when not null.
        const char* before = nullptr;
    };
    // The expected statuses follow the shell's habits: 128 plus the signal for a crash, here 134
    // for an abort, and 127 for a program that cannot be started. A timeout that the tool itself
    // calls ends the run with 1.
    const Case cases[] = {
        {"crash", "run -- '" MISBEHAVING_COMPONENT "' crash", 128 + 6, "ended by signal 6 (SIGABRT)"},
        {"no server", "run --server-timeout 1 -- '" MISBEHAVING_COMPONENT "' no-server", 1,
         "server did not appear within 1 s"},
        {"ignores stop", "run --stop-after 1 --grace 1 -- '" MISBEHAVING_COMPONENT "' ignore-stop", 1,
         "did not end within 1 s after the stop command",
         "the stop was acknowledged, but the component is still running; waiting up to 1 s (--grace)"},
        {"cannot start", "run -- /nonexistent/component", 127, "cannot start /nonexistent/component"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const std::size_t at = run.out.find(c.message);
        EXPECT_NE(at, std::string::npos) << run.out << run.err;
        if (c.before != nullptr) {
            // A missing text gives npos, the largest value, which is not below the message's
            // position. The one comparison thus checks that the text is there and that it comes
            // first.
            EXPECT_LT(run.out.find(c.before), at) << run.out;
        }
    }
}

TEST(PosixVemoServiceRun, SignalsStopTheComponentCleanly)
{
    // The shell polls the output up to 300 times, 0.1 s apart, so it waits about 30 s at most for
    // the sample's last status. Without that wait the signal could arrive before the component had
    // started the library.
    for (const char* signal : {"TERM", "INT", "HUP"}) {
        SCOPED_TRACE(signal);
        // The tool in the background; the signal once the sample has done its work.
        const ToolRun run = RunTool(std::string("run -- '" SAMPLE_COMPONENT "' & tool=$!; ") +
                                    "for i in $(seq 300); do grep -q 'status 3 at 100%' \"$OUT\" && break; sleep 0.1; "
                                    "done; kill -" +
                                    signal + " $tool; wait $tool");
        // The shell's wait hands on the status of the background tool, so the 0 recorded is the
        // tool's own and not that of kill. A run ended by a signal counts as a good one when the
        // component stops cleanly.
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("> stop               interrupted -> accepted"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("[component] stopped cleanly"), std::string::npos) << run.out;
    }
}

TEST(PosixVemoServiceTest, ShippedScriptsPassAndFailAsMeant)
{
    const fs::path junit = fs::temp_directory_path() / ("vemo-junit-" + std::to_string(std::random_device()()));
    const ToolRun pass =
        RunTool("test --junit '" + junit.string() + "' '" EXAMPLE_TESTS "/sample.toml' -- '" SAMPLE_COMPONENT "'");
    // A passing script gives 0 and a script with a failed step gives 1, as the second run of this
    // test shows; 64 is kept for scripts that cannot be used.
    EXPECT_EQ(pass.status, 0) << pass.out << pass.err;
    EXPECT_NE(pass.out.find("14 of 14 steps passed"), std::string::npos) << pass.out;
    EXPECT_EQ(pass.out.find("[component]"), std::string::npos) << "the component's output goes to stderr";
    std::ifstream in(junit);
    std::stringstream xml;
    xml << in.rdbuf();
    fs::remove(junit);
    // The report escapes quotes and angle brackets, so the texts below are written with &quot; and
    // &gt; where the trace has the plain characters.
    EXPECT_NE(xml.str().find("tests=\"14\" failures=\"0\""), std::string::npos) << xml.str();
    // Each step carries the run's trace and what the component wrote, which
    // shows that it read the attach record and the forwarded text.
    for (const char* part : {"<system-out>", "&gt; attach             task &quot;nightly-scan&quot; -&gt; accepted",
                             "[component] attach for task &quot;nightly-scan&quot;: 2 alerts listed, 1 enabled",
                             "[component] forwarded command 3: &quot;rescan /home&quot;"}) {
        EXPECT_NE(xml.str().find(part), std::string::npos) << part << "\n" << xml.str();
    }
    EXPECT_NE(pass.out.find("acknowledged; the worker ended"), std::string::npos) << pass.out;

    const ToolRun fail = RunTool("test '" EXAMPLE_TESTS "/sample_wrong.toml' -- '" SAMPLE_COMPONENT "'");
    // The wrong script fails at its second step, and the failure lists the messages that did come,
    // so that a reader can compare them with the fields asked for.
    EXPECT_EQ(fail.status, 1) << fail.out << fail.err;
    for (const char* text :
         {"PASS  1 attach nightly-scan", "FAIL  2 expect statistics",
          "came: {\"task\":\"nightly-scan\",\"text\":\"\"}; {\"task\":\"nightly-scan\",\"text\":\"files=1200",
          "2 of 5 steps passed (FAILED)"}) {
        EXPECT_NE(fail.out.find(text), std::string::npos) << text << "\n" << fail.out;
    }
}

TEST(PosixVemoServiceTest, ScriptStepsCatchWhatWentWrong)
{
    // Small scripts, each meant to fail at one step, against components
    // that go wrong.
    struct Case {
        const char* name;
        const char* script;
        // Shell text that is appended as it stands: the quoted path of the program and, for the
        // misbehaving one, its mode.
        const char* component;
        const char* failure;
    };
    // Short limits keep the failing cases quick: within = 1 bounds a step that cannot succeed, and
    // --grace 1 bounds the wait for a component that ignores the stop. In the last case the
    // component aborts after its first status, so the wait step fails and the query behind it is
    // not reached.
    const Case cases[] = {
        {"no attach callback", "[[step]]\nattach = \"t\"\n", "'" MISBEHAVING_COMPONENT "' no-attach-callback",
         "FAIL  1 attach t"},
        {"crash", "[[step]]\nattach = \"t\"\n[[step]]\nexit = 0\n", "'" MISBEHAVING_COMPONENT "' crash",
         "ended by signal 6"},
        {"wrong status",
         "[[step]]\nattach = \"t\"\n[[step]]\nexpect = \"status\"\nfields = { status = 7 }\nwithin = 1\n",
         "'" MISBEHAVING_COMPONENT "' ignore-stop", "came: {\"status\":5"},
        {"absent message came",
         "[[step]]\nattach = \"t\"\n[[step]]\nexpect = \"status\"\n[[step]]\nabsent = \"status\"\n",
         "'" SAMPLE_COMPONENT "'", "it came (message"},
        {"ignores stop", "[[step]]\nattach = \"t\"\n[[step]]\nstop = true\n[[step]]\nexit = 0\nwithin = 1\n",
         "'" MISBEHAVING_COMPONENT "' ignore-stop", "still running after 1 s: terminated"},
        {"stop callback never returns", "[[step]]\nattach = \"t\"\n[[step]]\nstop = true\nwithin = 1\n",
         "'" MISBEHAVING_COMPONENT "' stuck-stop",
         "acknowledged, but the worker did not end within 1 s: the kind 2 callback has not returned"},
        {"ended before the step", "[[step]]\nattach = \"t\"\n[[step]]\nwait = 1\n[[step]]\nquery = true\n",
         "'" MISBEHAVING_COMPONENT "' crash", "FAIL  2 wait"},
    };
    const fs::path script =
        fs::temp_directory_path() / ("vemo-script-" + std::to_string(std::random_device()()) + ".toml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(script) << c.script;
        const ToolRun run = RunTool("test --grace 1 '" + script.string() + "' -- " + c.component);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(c.failure), std::string::npos) << run.out << run.err;
    }
    // An unknown key, a value of the wrong type and broken syntax are errors of the script and not
    // failed steps, so they give 64 where the cases above give 1.
    for (const char* bad : {"[[step]]\nnothing = 1\n", "step = 3\n", "[[step\n"}) {
        SCOPED_TRACE(bad);
        std::ofstream(script) << bad;
        const ToolRun run = RunTool("test '" + script.string() + "' -- '" SAMPLE_COMPONENT "'");
        EXPECT_EQ(run.status, 64) << run.out << run.err;
    }
    fs::remove(script);
}

TEST(PosixVemoServiceTest, ComponentThatEndsFailsTheStepAtOnceAndTheReportNamesTheSignal)
{
    ScratchFolder scratch;
    const std::string script =
        scratch.write("crash.toml",
                      "[[step]]\nattach = \"t\"\n[[step]]\nexpect = \"status\"\nfields = { status = 7 }\n"
                      "within = 30\n[[step]]\nstop = true\n");
    const std::string junit = (scratch.path / "report.xml").string();
    const ToolRun run =
        RunTool("test --junit '" + junit + "' '" + script + "' -- '" MISBEHAVING_COMPONENT "' segfault");
    // A failed step gives 1 even though a signal ended the component; under run a crash gives 128
    // plus the signal's number instead.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("the component ended by signal 11 (SIGSEGV); came: {\"status\":5"), std::string::npos)
        << run.out;
    // Long before the step's 30 s.
    const std::size_t took = run.out.find("FAIL  2 expect status {\"status\":7}  (");
    ASSERT_NE(took, std::string::npos) << run.out;
    // The searched text is 37 characters long up to and including its opening parenthesis, so stod
    // starts at the step's duration and stops where the number ends. The text and the 37 have to
    // be changed together.
    EXPECT_LT(std::stod(run.out.substr(took + 37)), 2.0) << run.out;
    const std::string xml = Slurp(junit);
    // The script's last step is the stop, which is not carried out once the component is gone, so
    // the report has to list it as skipped.
    for (const char* part : {"<failure message=\"the component ended by signal 11 (SIGSEGV)",
                             "&gt; error              the component ended by signal 11 (SIGSEGV)",
                             "<skipped message=\"an earlier step failed\"/>"}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    }
}

TEST(PosixVemoServiceTest, ContainedFaultsFailTheStepAtHandUnlessExpectedOrAllowed)
{
    // The attach callback throws; the library contains it and tells the
    // tool, which fails the step during which the line came.
    struct Case {
        const char* name;
        const char* script;
        int status;
        const char* seen;
    };
    // These two steps come before each script's own, whose first step is therefore number 3. In
    // the forbidden case the forward is step 3, the status it brings step 4 and the absent fault
    // step 5.
    const char* const attach = "[[step]]\nattach = \"t\"\n[[step]]\nexpect = \"status\"\n";
    const Case cases[] = {
        {"by default", "", 1,
         "the library contained a fault in callback kind 1: C++ exception (expect it with expect = \"fault\""},
        {"expected", "[[step]]\nname = \"the attach callback faults\"\nexpect = \"fault\"\n"
                     "fields = { where = \"callback kind 1\", exception = \"C++ exception\" }\n",
         0, "PASS  3 the attach callback faults"},
        // The step the fault fails is the one during which its line came,
        // the attach's or the next, as the component's threads run.
        {"expected elsewhere", "[[step]]\nexpect = \"fault\"\nfields = { where = \"callback kind 2\" }\nwithin = 1\n",
         1, "the library contained a fault in callback kind 1: C++ exception (expect it with expect = \"fault\""},
        // The status the forward brings is sent after the fault line.
        {"forbidden",
         "[service]\nfaults = \"allowed\"\n[[step]]\nforward = 3\n[[step]]\nexpect = \"status\"\n"
         "fields = { status = 6 }\n[[step]]\nabsent = \"fault\"\n",
         1, "FAIL  5 absent fault"},
        {"allowed", "[service]\nfaults = \"allowed\"\n[[step]]\nstop = true\n", 0, "4 of 4 steps passed"},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // [service] goes first in a TOML document.
        const std::string text = std::string(c.script).rfind("[service]", 0) == 0
                                     ? std::string(c.script).insert(std::string(c.script).find("[[step]]"), attach)
                                     : attach + std::string(c.script);
        // Script and report keep their names from case to case, so each pass replaces the files of
        // the one before.
        const std::string script = scratch.write("faults.toml", text);
        const std::string junit = (scratch.path / "faults.xml").string();
        const ToolRun run =
            RunTool("test --junit '" + junit + "' '" + script + "' -- '" MISBEHAVING_COMPONENT "' throw-in-attach");
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(c.seen), std::string::npos) << run.out << run.err;
        const std::string xml = Slurp(junit);
        // Two of the failing cases, the one expected elsewhere and the forbidden one, are judged
        // by status and output alone.
        if (c.status == 0) {
            EXPECT_NE(xml.find("failures=\"0\""), std::string::npos) << xml;
        } else if (std::string(c.name) == "by default") {
            EXPECT_NE(xml.find("<failure message=\"the library contained a fault in callback kind 1"),
                      std::string::npos)
                << xml;
            // The case is named by what it does, not by its place.
            EXPECT_NE(xml.find("name=\"expect status\""), std::string::npos) << xml;
        }
    }
}

TEST(PosixVemoServiceRun, FailedCallsAreExplainedByTheLibrary)
{
    // A report the service cannot take, in the trace as a "library" line,
    // and a contained fault as a "fault" line, both holding to the schema.
    const ToolRun run = RunTool("run --json --stop-after 1 -- '" MISBEHAVING_COMPONENT "' failing-call");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const ToolRun fault = RunTool("run --json --stop-after 1 -- '" MISBEHAVING_COMPONENT "' throw-in-attach");
    EXPECT_EQ(fault.status, 0) << fault.out << fault.err;
    EXPECT_NE(fault.out.find("\"message\":\"fault\""), std::string::npos) << fault.out;
    std::vector<std::pair<std::string, std::string>> said;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto json = nlohmann::json::parse(line);
        // Just the lines from the library are kept, as pairs of the call and its reason, in the
        // order in which they were traced.
        if (json["message"] == "library") said.emplace_back(json["fields"]["call"], json["fields"]["reason"]);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"VemoClientSendAlert", "alert 7 is not in the service's alert list"},
        {"VemoClientRegisterClientCallback", "12 is no callback kind (1 to 11)"}};
    // The whole list is compared, so a repeated or additional library line fails the test just as
    // a missing one does. The component makes the two calls one after the other, which fixes their
    // order.
    EXPECT_EQ(said, expected) << run.out;
    ScratchFolder scratch;
    // Both traces consist of lines that stand alone, so they can be joined and checked in one
    // validator run.
    const std::string trace = scratch.write("trace.jsonl", run.out + fault.out);
    const ToolRun valid = RunTool("--version >/dev/null; python3 '" TRACE_VALIDATOR "' '" TRACE_SCHEMA "' '" + trace +
                                  "' >\"$OUT\" 2>&1");
    EXPECT_EQ(valid.status, 0) << valid.out;

    // An init without its transport says where it looked, in text too.
    const ToolRun init =
        RunTool("run --transport-folder /nonexistent --server-timeout 2 -- '" MISBEHAVING_COMPONENT "' ignore-stop");
    // The component itself returns 10 when VemoClientInit fails, and run passes that status on.
    EXPECT_EQ(init.status, 10) << init.out << init.err;
    EXPECT_NE(init.out.find("library              VemoClientInit failed: no transport library libIPC.so in "
                            "/nonexistent"),
              std::string::npos)
        << init.out;

    // And a script can expect the line.
    const std::string script = scratch.write(
        "library.toml", "[[step]]\nattach = \"t\"\n[[step]]\nexpect = \"library\"\n"
                        "fields = { call = \"VemoClientSendAlert\" }\n[[step]]\nstop = true\n");
    const ToolRun test = RunTool("test '" + script + "' -- '" MISBEHAVING_COMPONENT "' failing-call");
    // A library line does not fail the step during which it comes, whereas a contained fault does
    // so by default.
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("\n      library  VemoClientSendAlert failed: alert 7"), std::string::npos) << test.out;
}

TEST(PosixVemoServiceTest, BrokenScriptsExit64WithTheNearestName)
{
    // Before the component starts (it is no program at all), with file, line
    // and key, and an error line in the trace.
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"[[step]]\nexpect = \"status\"\nwitihn = 5\n", ":3: unknown key 'witihn'; did you mean 'within'?"},
        {"[service]\nreplys = { a = \"b\" }\n[[step]]\nstop = true\n",
         ":2: unknown key 'replys'; did you mean 'replies'?"},
        {"[[step]]\nattach = \"t\"\nalerts = [ { id = 5, enable = true } ]\n",
         ":3: unknown alert key 'enable'; did you mean 'enabled'?"},
        {"[[step]]\nexpect = \"alerts\"\n", ":2: unknown message 'alerts'; did you mean 'alert'?"},
        {"[[step]]\nexpect = \"alert\"\nfields = { idd = 3 }\n", ":3: 'alert' has no field 'idd'; did you mean 'id'?"},
        {"[[step]]\nexpect = \"status\"\nfields = { percentage = \"100\" }\n",
         ":3: 'percentage' must be an integer, not a text"},
        {"[[step]]\nexpect = \"status\"\nabsent = \"status\"\n",
         ":3: a step holds one action, not both 'absent' and 'expect'"},
        {"[[step]]\nmisbehave = \"stal\"\n", ":2: unknown misbehaviour 'stal'; did you mean 'stall'?"},
        {"[[step\n", "script.toml"},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string script = scratch.write("script.toml", c.script);
        const ToolRun run = RunTool("test '" + script + "' -- /nonexistent/component");
        // A program that cannot be started would give 127, so 64 shows that the script was refused
        // before any attempt to start it.
        EXPECT_EQ(run.status, 64) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("> error"), std::string::npos) << run.out;
        // The trace writes "> start" when it launches a component, so the absence of the word
        // shows that none was launched.
        EXPECT_EQ(run.out.find("start"), std::string::npos) << run.out;
    }
}

TEST(PosixVemoServiceTest, ScriptsBringTheirOwnFiles)
{
    // A fresh root with the script's files, and a root beside the script.
    ScratchFolder scratch;
    fs::create_directories(scratch.path / "fixture" / "in");
    std::ofstream(scratch.path / "fixture" / "in" / "kept.txt") << "from the fixture folder";
    // The two files cover both ways to give contents, as text and as encoded bytes, and the second
    // is expected to come back as "hi".
    const std::string files =
        scratch.write("files.toml",
                      "[[service.file]]\npath = \"in/a.txt\"\ntext = \"hello\"\n"
                      "[[service.file]]\npath = \"b.bin\"\nbytes = \"aGk=\"\n"
                      "[[step]]\nattach = \"t\"\n[[step]]\nexpect = \"statistics\"\nfields = { text = \"hello\" }\n"
                      "[[step]]\nexpect = \"statistics\"\nfields = { text = \"hi\" }\n");
    // The component reports the files in the order of its arguments, one statistics message each,
    // which is the order of the two expect steps. It stops at the first argument that begins with
    // /, and so does not take the switch the tool adds for a file.
    ToolRun run = RunTool("test '" + files + "' -- '" MISBEHAVING_COMPONENT "' read-files in/a.txt b.bin");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The root is a relative path and is looked up beside the script, not in the folder the tool
    // was started from. The run reads one file that was already there and one that the script
    // brings.
    const std::string rooted =
        scratch.write("rooted.toml",
                      "[service]\nroot = \"fixture\"\n[[service.file]]\npath = \"in/new.txt\"\ntext = \"new\"\n"
                      "[[step]]\nattach = \"t\"\n[[step]]\nexpect = \"statistics\"\n"
                      "fields = { text = \"from the fixture folder\" }\n[[step]]\nexpect = \"statistics\"\n"
                      "fields = { text = \"new\" }\n");
    run = RunTool("test '" + rooted + "' -- '" MISBEHAVING_COMPONENT "' read-files in/kept.txt in/new.txt");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The script's file is written into the named folder itself and is still there after the run.
    EXPECT_EQ(Slurp(scratch.path / "fixture" / "in" / "new.txt"), "new");
    const std::string missing = scratch.write("missing.toml", "[service]\nroot = \"nowhere\"\n[[step]]\nstop = true\n");
    // A named root that does not exist is an error when the script brings no files for it; the
    // case below names one that is missing too, but brings a file.
    run = RunTool("test '" + missing + "' -- true");
    EXPECT_EQ(run.status, 64) << run.out << run.err;
    EXPECT_NE(run.err.find("nowhere: no such folder"), std::string::npos) << run.err;
    // A root the script brings files for is made.
    const std::string made = scratch.write(
        "made.toml", "[service]\nroot = \"made/here\"\n[[service.file]]\npath = \"a.txt\"\ntext = \"made\"\n"
                     "[[step]]\nattach = \"t\"\n[[step]]\nexpect = \"statistics\"\nfields = { text = \"made\" }\n");
    run = RunTool("test '" + made + "' -- '" MISBEHAVING_COMPONENT "' read-files a.txt");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Slurp(scratch.path / "made" / "here" / "a.txt"), "made");
}

TEST(PosixVemoServiceTest, ReportsAndStatusesWhenTheRunCannotGoAhead)
{
    ScratchFolder scratch;
    const std::string junit = (scratch.path / "report.xml").string();
    // A script that does not parse is a failed case of the report.
    const std::string broken = scratch.write("broken.toml", "[[step\n");
    ToolRun run = RunTool("test --junit '" + junit + "' '" + broken + "' -- true");
    EXPECT_EQ(run.status, 64) << run.out << run.err;
    std::string xml = Slurp(junit);
    // A script that cannot be parsed has no steps to count, so the report holds one case named
    // "script", with the file's name without its extension as its class.
    EXPECT_NE(xml.find("tests=\"1\" failures=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testcase classname=\"broken\" name=\"script\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure message=\"" + broken + ":"), std::string::npos) << xml;
    EXPECT_NE(xml.find(" timestamp=\"20"), std::string::npos) << xml;
    EXPECT_NE(xml.find(" hostname=\""), std::string::npos) << xml;

    // A program that cannot be started ends test as it ends run.
    const std::string script = scratch.write("stop.toml", "[[step]]\nattach = \"t\"\n[[step]]\nstop = true\n");
    run = RunTool("test '" + script + "' -- /nonexistent/component");
    // The same status that run gives for a program that cannot be started, and not the 1 of a
    // failed step.
    EXPECT_EQ(run.status, 127) << run.out << run.err;
    EXPECT_NE(run.out.find("cannot start /nonexistent/component"), std::string::npos) << run.out;

    // A component that lives on after the stop: said at the stop, and at
    // the end of the grace period.
    run = RunTool("test --grace 1 '" + script + "' -- '" MISBEHAVING_COMPONENT "' ignore-stop");
    // The script has no exit step, so both of its steps pass and the status is 0 although the
    // component had to be terminated. With an exit step the same component fails the script, and
    // under run it gives 1.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const char* text : {"; the process is still running", "waiting up to 1 s (--grace) for the component to end",
                             "the component did not end within 1 s after the stop command; terminated"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

TEST(PosixVemoServiceRun, OptionErrorsAndHelp)
{
    struct Case {
        const char* arguments;
        const char* message;
    };
    // The limits differ by option: --stop-after takes 0, while --grace has to be above 0. Where
    // the program is given as true, it would not exit with 64 by itself, so that status can be
    // taken for the tool's.
    const Case bad[] = {
        {"run --alert 5:maybe:x -- true", "ENABLED must be 1 or 0"},
        {"run --alert nope -- true", "expected ID:ENABLED:NAME"},
        {"run --forward 5 -- true", "CODE must be 3, 4, 6, 7 or 8"},
        {"run --reply novalue -- true", "expected NAME=TEXT"},
        {"run --stop-after -1 -- true", "--stop-after -1: expected a number of seconds, 0 to 1000000"},
        {"run --stop-after abc -- true", "--stop-after abc: expected a number of seconds"},
        {"run --grace 0 -- true", "--grace 0: expected a number of seconds, above 0"},
        {"run --max-messages 0 -- true", "--max-messages"},
        {"run", "no component: give PROGRAM"},
        {"run --its-own-option -- true", "--its-own-option"},
        {"test /nonexistent.toml -- true", "/nonexistent.toml"},
        {"tset x.toml -- true", "unknown command 'tset'; did you mean 'test'?"},
        {"run ./my_component",
         "'./my_component' was not expected: the component's command line goes after --, as "
         "in: vemo-service run -- ./my_component"},
        {"run --stopafter 3 -- true", "unknown option '--stopafter' for run; did you mean '--stop-after'?"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, 64);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.out << run.err;
        // The same as the trace's error line, which tells it from a component's 64.
        EXPECT_NE(run.out.find("> error              "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    const ToolRun json = RunTool("run --json --stopafter 3 -- true");
    EXPECT_EQ(json.status, 64);
    // The parser throws on anything behind the first value, so this also shows that the error line
    // is all that standard output holds.
    const auto line = nlohmann::json::parse(json.out);
    EXPECT_EQ(line["message"], "error");
    EXPECT_EQ(line["source"], "service");
    const ToolRun testHelp = RunTool("test --help");
    EXPECT_EQ(testHelp.status, 0);
    for (const char* part : {"-- PROGRAM [ARGS...]", "--grace SECONDS", "--junit FILE"}) {
        EXPECT_NE(testHelp.out.find(part), std::string::npos) << part << "\n" << testHelp.out;
    }
    const ToolRun help = RunTool("run --help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--task", "--alert", "--json", "--root", "--reply", "--query-every", "--forward",
                               "--stop-after", "--grace", "--server-timeout", "--transport-folder", "--library-folder",
                               "--trace-file", "--max-messages", "Examples:", "Exit status:"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const ToolRun version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    // A reverse search limited to position 0 matches just at the start, so the output has to begin
    // with the tool's name.
    EXPECT_EQ(version.out.rfind("vemo-service ", 0), 0u) << version.out;
}

}  // namespace
