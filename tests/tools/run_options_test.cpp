// The option readers of vemo-service on their own.
#include "tools/vemo-service/run_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vemo::tools {
namespace {

TEST(RunOptions, SecondsNameTheOptionAndTheRange)
{
    struct Case {
        const char* text;
        bool zeroAllowed;
        bool ok;
        double seconds;
    };
    // "0" appears twice so that the flag alone decides its result. 1000000 is the inclusive upper
    // limit, which 1000000.5 just passes, while 1e308 is a finite double that only the range check
    // can refuse.
    const Case cases[] = {
        {"2", false, true, 2},          {"0.5", false, true, 0.5}, {"0", true, true, 0},
        {"0", false, false, 0},         {"-1", true, false, 0},    {"abc", true, false, 0},
        {"", true, false, 0},           {"2x", true, false, 0},    {"nan", true, false, 0},
        {"inf", true, false, 0},        {"1e308", true, false, 0}, {"1000000", false, true, 1000000},
        {"1000000.5", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -7, so a failed parse that wrote even 0 would show.
        double seconds = -7;
        std::string error;
        EXPECT_EQ(ParseSeconds("--grace", c.text, c.zeroAllowed, seconds, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds);
        } else {
            EXPECT_EQ(seconds, -7) << "left untouched on failure";
            // Searching backwards from position 0 can match only at the start, making this a
            // prefix check. For empty text the prefix is "--grace : expected a number of seconds".
            EXPECT_EQ(error.rfind(std::string("--grace ") + c.text + ": expected a number of seconds", 0), 0u) << error;
            EXPECT_NE(error.find(c.zeroAllowed ? "0 to 1000000" : "above 0"), std::string::npos) << error;
        }
    }
}

TEST(RunOptions, AnAbsoluteScriptPathIsNoOption)
{
    // Written as CMake hands it over: forward slashes from the root, which
    // Windows reads on the current drive.
    namespace fs = std::filesystem;
    const fs::path file = fs::absolute("run-options-test.toml");
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // parsing.
    std::ofstream(file) << "[[step]]\nstop = true\n";
    std::string path = file.generic_string();
    // Drops a drive prefix: "C:/tmp/a.toml" becomes "/tmp/a.toml".
    if (path.size() > 1 && path[1] == ':') path.erase(0, 2);
    ASSERT_EQ(path[0], '/');
    std::vector<std::string> words = {"vemo-service", "test", "--grace", "2", path, "--", "/bin/component", "/x"};
    std::vector<char*> argv;
    // These pointers refer into the strings of words, which must not be resized or reallocated
    // while argv is in use.
    for (std::string& w : words) argv.push_back(w.data());
    RunOptions options;
    // Here -1 accompanies filled options, so it marks an accepted command line.
    EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, "", ""), -1);
    EXPECT_TRUE(options.test);
    EXPECT_EQ(options.script, path);
    EXPECT_EQ(options.command, (std::vector<std::string>{"/bin/component", "/x"}));
    fs::remove(file);
}

}  // namespace
}  // namespace vemo::tools
