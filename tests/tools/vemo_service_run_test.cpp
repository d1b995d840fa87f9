// vemo-service run end to end: the real tool, the real libraries and
// components that behave and misbehave.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// What one run leaves behind. The status starts at -1, which no shell command can report, as exit
// statuses lie between 0 and 255.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool with arguments in a shell, in an environment of its own.
ToolRun RunTool(const std::string& arguments)
{
    // A random folder name keeps test processes that run side by side from overwriting each
    // other's files.
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("vemo-tool-test-" + std::to_string(random()));
    fs::create_directories(dir);
    // The tool's output goes to $OUT; arguments may go on with more shell.
    const std::string command = "unset VEMO_IPC_DIR VEMO_REGISTRY_FILE; OUT='" + (dir / "out").string() +
                                "'; exec >\"$OUT\" 2>'" + (dir / "err").string() + "' </dev/null; '" VEMO_SERVICE_TOOL
                                "' " + arguments + "; echo $? >'" + (dir / "status").string() + "'";
    ToolRun run;
    // The result of system() is not used, as its encoding depends on the platform; the shell
    // writes $? to a file instead. That is the status of the last command in the arguments, so a
    // test that puts the tool in the background has to end with wait.
    std::system(command.c_str());
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // The leading zero gives stoi a digit where empty text would make it throw. Reading stays
    // decimal and stops at the newline, so 0127 gives 127.
    run.status = std::stoi("0" + slurp(dir / "status"));
    run.out = slurp(dir / "out");
    run.err = slurp(dir / "err");
    fs::remove_all(dir);
    return run;
}

// The component comes last, after --, so further options have to go in front of this text, as
// --json does. One alert is enabled and one disabled, to show both treatments. The reply is split
// at its first equals sign: get-config is answered with level=high, 10 bytes.
const char* const kDemoOptions =
    "--task demo --alert 0x00030005:1:Threat --alert 6:0:Quiet --reply get-config=level=high "
    "--query-every 1 --forward 3:rescan --stop-after 2 -- '" SAMPLE_COMPONENT "'";

// Each text may appear anywhere in the output, so the order of the messages is not checked. In the
// get-config line the doubled backslash stands for the trace's own visible escape of the closing
// NUL, the fifteenth byte after the 14 of engine-version.
TEST(VemoServiceRun, DemoTraceHoldsEveryMessageOfTheSample)
{
    const ToolRun run = RunTool(std::string("run ") + kDemoOptions);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const char* const expected[] = {
        "> serve", "> start", "> attach", "statistics", "> forward", "status ", "status 5 at 40%", "alert ",
        "0x00030005 \"Threat\"", "event ",
        "custom command       \"get-config\" with 15 bytes \"engine-version\\x00\" -> reply 10 bytes \"level=high\"",
        "settings update", "quarantine request",
        "create directory", "create file", "write file", "get file size", "set file pointer", "read file",
        "close file", "find first file", "find next file", "find close", "restart request", "> status query",
        "> stop", "status 3 (task \"demo\")", "> end", "[component] get-config answered with 10 bytes: level=high",
        "[component] wrote 29 bytes, read back 29: same", "[component] stopped cleanly"};
    for (const char* text : expected) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    // The disabled alert never leaves the component.
    EXPECT_EQ(run.out.find("0x00000006 \"Quiet\":"), std::string::npos);
}

// A line that is not valid JSON makes parse throw, which fails the test. The minimum count and the
// alert flag at the end keep a run with little output from passing.
TEST(VemoServiceRun, JsonLinesParse)
{
    const ToolRun run = RunTool(std::string("run --json ") + kDemoOptions);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    int parsed = 0;
    bool sawAlert = false;
    while (std::getline(lines, line)) {
        if (line.rfind("[component]", 0) == 0) continue;  // the sample's own output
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
    EXPECT_GT(parsed, 20);
    EXPECT_TRUE(sawAlert);
}

TEST(VemoServiceRun, ComponentsThatGoWrongAreReported)
{
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        const char* message;
    };
    // The statuses follow shell custom: 128 plus the signal number for a component ended by a
    // signal, here 134, and 127 for a command that cannot be started. Where the tool gives up
    // waiting it returns 1. The one-second limits keep the test short and reappear in the
    // messages.
    const Case cases[] = {
        {"crash", "run -- '" MISBEHAVING_COMPONENT "' crash", 128 + 6, "ended by signal 6"},
        {"no server", "run --server-timeout 1 -- '" MISBEHAVING_COMPONENT "' no-server", 1,
         "server did not appear within 1 s"},
        {"ignores stop", "run --stop-after 1 --grace 1 -- '" MISBEHAVING_COMPONENT "' ignore-stop", 1,
         "did not end within 1 s after the stop command"},
        {"cannot start", "run -- /nonexistent/component", 127, "cannot start /nonexistent/component"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out << run.err;
    }
}

// The command line gives neither --library-folder nor --transport-folder, so the component has to
// run on what the tool sets up by itself.
TEST(VemoServiceRun, ComponentBuiltElsewhereFindsTheLibraries)
{
    const ToolRun run = RunTool("run --stop-after 1 -- '" OWN_COMPONENT "'");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[component] stopped cleanly"), std::string::npos) << run.out;
}

TEST(VemoServiceRun, TerminationRequestStopsTheComponentCleanly)
{
    // The tool in the background; SIGTERM once the sample has done its work.
    const ToolRun run = RunTool(std::string("run -- '" SAMPLE_COMPONENT "' & tool=$!; ") +
                                "for i in $(seq 300); do grep -q 'status 3 at 100%' \"$OUT\" && break; sleep 0.1; done; "
                                "kill -TERM $tool; wait $tool");
    // This is the status of wait, and so the tool's own. The loop before it polls the output up to
    // 300 times, 0.1 s apart, about 30 s in all, and then the signal is sent either way.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("> stop               interrupted -> accepted"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[component] stopped cleanly"), std::string::npos) << run.out;
}

TEST(VemoServiceRun, OptionErrorsAndHelp)
{
    struct Case {
        const char* arguments;
        const char* message;
    };
    // The harmless command true follows the bad options so that the option alone is at fault; only
    // the last case leaves the command out.
    const Case bad[] = {
        {"run --alert 5:maybe:x -- true", "ENABLED must be 1 or 0"},
        {"run --alert nope -- true", "expected ID:ENABLED:NAME"},
        {"run --forward 5 -- true", "CODE must be 3, 4, 6, 7 or 8"},
        {"run --reply novalue -- true", "expected NAME=TEXT"},
        {"run --stop-after -1 -- true", "--stop-after"},
        {"run --max-messages 0 -- true", "--max-messages"},
        {"run", "command"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    }
    const ToolRun help = RunTool("run --help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--task", "--alert", "--json", "--root", "--reply", "--query-every", "--forward",
                               "--stop-after", "--grace", "--server-timeout", "--transport-folder", "--library-folder",
                               "--max-messages", "Examples:"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
