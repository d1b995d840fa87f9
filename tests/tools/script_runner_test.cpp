// The JUnit report of vemo-service test: what CI systems read.
#include "tools/vemo-service/script_runner.h"

#include <gtest/gtest.h>

namespace vemo::tools {
namespace {

TEST(ScriptRunner, JunitReportCountsAndEscapes)
{
    std::vector<StepResult> results(3);
    results[0] = {"1 attach \"a&b\"", StepResult::Outcome::kPassed, "", 0.5};
    // The angle brackets must come out as entities and the byte 0x01, which XML 1.0 forbids even
    // as a character reference, as a question mark; otherwise a parser would reject the whole
    // report.
    results[1] = {"2 expect status", StepResult::Outcome::kFailed, "came: <none>\x01", 5};
    // A skipped step brings no message; the report supplies the fixed text looked for below.
    results[2] = {"3 stop", StepResult::Outcome::kSkipped, "", 0};
    const std::string xml = JunitReport("sample", results, 5.5);
    for (const char* part :
         {"tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\" time=\"5.500\"",
          "name=\"1 attach &quot;a&amp;b&quot;\" time=\"0.500\"/>", "<failure message=\"came: &lt;none&gt;?\"/>",
          "<skipped message=\"an earlier step failed\"/>"}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    }
}

}  // namespace
}  // namespace vemo::tools
