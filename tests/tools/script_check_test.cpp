// Scripts are checked whole before a component starts: each mistake is told
// with its line and, where one is near, the name that was meant.
#include "tools/vemo-service/script_check.h"
#include "tools/vemo-service/script_files.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vemo::tools {
namespace {

// Feeds small scripts through the checker and compares the reported problems by line and wording,
// then tests the base64 decoder and the path rule for files named in scripts. Check parses the
// text first and hands the result to CheckScript, so the scripts here have to be valid TOML and
// their mistakes lie in keys, types and values.
std::vector<ScriptProblem> Check(const std::string& text)
{
    std::istringstream in(text);
    return CheckScript(toml::parse(in, "script.toml"));
}

TEST(ScriptCheck, BrokenScriptsAreToldWithLineAndNearestName)
{
    struct Case {
        const char* script;
        unsigned line;
        const char* problem;
    };
    const Case cases[] = {
        {"[[step]]\nexpect = \"status\"\nwitihn = 5\n", 3, "unknown key 'witihn'; did you mean 'within'?"},
        {"[service]\nreplys = { a = \"b\" }\n[[step]]\nstop = true\n", 2,
         "unknown key 'replys'; did you mean 'replies'?"},
        {"[[step]]\nattach = \"t\"\nalerts = [ { id = 5, enable = true } ]\n", 3,
         "unknown alert key 'enable'; did you mean 'enabled'?"},
        {"[service]\nroot = 5\n[[step]]\nstop = true\n", 2, "'root' must be a text, not an integer"},
        {"[[step]]\nexpect = \"status\"\nabsent = \"status\"\n", 3,
         "a step holds one action, not both 'absent' and 'expect'"},
        {"[[step]]\nexpect = \"alerts\"\n", 2, "unknown message 'alerts'; did you mean 'alert'?"},
        {"[[step]]\nexpect = \"alert\"\nfields = { idd = 3 }\n", 3, "'alert' has no field 'idd'; did you mean 'id'?"},
        {"[[step]]\nexpect = \"status\"\nfields = { percentage = \"100\" }\n", 3,
         "'percentage' must be an integer, not a text"},
        {"[[step]]\nexpect = \"find next file\"\nfields = { handle = 1 }\n", 3,
         "'find next file' has no field 'handle'"},
        {"[servce]\n[[step]]\nstop = true\n", 1, "unknown table 'servce'; did you mean 'service'?"},
        {"[[step]]\nmisbehave = \"stal\"\n", 2, "unknown misbehaviour 'stal'; did you mean 'stall'?"},
        {"[[step]]\nforward = 9\n", 2, "the code must be 3, 4, 6, 7 or 8"},
        {"[[step]]\nexpect = \"status\"\ntext = \"x\"\n", 3, "'text' does not go with 'expect' (it goes with forward)"},
        {"[[step]]\nexpect = \"status\"\nwithin = -1\n", 3, "expected a number of seconds"},
        {"[[step]]\nnothing = 1\n", 2, "unknown key 'nothing'"},
        {"step = 3\n", 1, "'step' must be a list of tables, not an integer"},
        {"[service]\nreplies = { a = \"b\" }\n", 0, "no [[step]] tables"},
        {"[[service.file]]\npath = \"../x\"\ntext = \"t\"\n[[step]]\nstop = true\n", 2,
         "must stay inside the file root"},
        {"[[service.file]]\npath = \"x\"\ntext = \"t\"\nbytes = \"AA==\"\n[[step]]\nstop = true\n", 1,
         "holds either text or bytes"},
        {"[[service.file]]\npath = \"x\"\nbytes = \"A*==\"\n[[step]]\nstop = true\n", 3, "'bytes' must be base64"},
        {"[service]\nfaults = \"ignore\"\n[[step]]\nstop = true\n", 2,
         "'faults' must be \"fail\" (the default) or \"allowed\""},
        {"[service]\nfualts = \"allowed\"\n[[step]]\nstop = true\n", 2, "did you mean 'faults'?"},
        {"[[step]]\nname = \"\"\nstop = true\n", 2, "'name' is empty"},
        {"[[step]]\nname = 3\nstop = true\n", 2, "'name' must be a text"},
        {"[[step]]\nnme = \"x\"\nstop = true\n", 2, "did you mean 'name'?"},
        {"[[step]]\nexpect = \"fault\"\nfields = { wher = \"x\" }\n", 3, "'fault' has no field 'wher'; did you mean 'where'?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto problems = Check(c.script);
        std::string all;
        const ScriptProblem* found = nullptr;
        for (const ScriptProblem& p : problems) {
            all += std::to_string(p.line) + ": " + p.text + "\n";
            if (!found && p.text.find(c.problem) != std::string::npos) found = &p;
        }
        ASSERT_NE(found, nullptr) << all;
        EXPECT_EQ(found->line, c.line) << all;
    }
}

TEST(ScriptCheck, EveryMistakeIsToldNotOnlyTheFirst)
{
    const auto problems = Check("[[step]]\nexpect = \"alerts\"\nwitihn = 5\n[[step]]\nstop = \"yes\"\n");
    // Must stop the test on a wrong count, as the lines below index three elements.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].line, 2u);
    EXPECT_EQ(problems[1].line, 3u);
    EXPECT_EQ(problems[2].line, 5u);
}

TEST(ScriptFiles, Base64AndPaths)
{
    // Padding may be missing and a line break is skipped, but surplus padding or padding in the
    // middle is refused. A lone "a" carries only 6 bits, too few for one byte. Empty text is valid
    // and gives no bytes.
    const struct {
        const char* text;
        bool valid;
        std::string bytes;
    } base64[] = {
        {"aGVsbG8=", true, "hello"},
        {"aGVsbG8", true, "hello"},
        {"aGVs\nbG8h", true,
         "hel"
         "lo!"},
        {"", true, ""},
        {"a", false, ""},
        {"aGVsbG8==", false, ""},
        {"aG=Vs", false, ""},
        {"a!==", false, ""},
    };
    for (const auto& c : base64) {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(DecodeBase64(c.text, bytes), c.valid);
        // Bytes are compared only after success, so what the decoder leaves behind on failure is
        // not fixed here.
        if (c.valid) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
        }
    }
    std::string why;
    for (const char* good : {"a.txt", "reports/scan.txt", "./a"}) EXPECT_TRUE(IsScriptFilePath(good, why)) << good;
    // "a/b/../b" would end up inside the root and is still refused, so a parent step is barred
    // wherever it leads. The last entry uses backslashes, which must not hide such steps, even
    // where the platform treats them as ordinary characters.
    for (const char* bad : {"", "/etc/passwd", "../up", "a/b/../b", "a\\..\\..\\up"}) {
        EXPECT_FALSE(IsScriptFilePath(bad, why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
}  // namespace vemo::tools
