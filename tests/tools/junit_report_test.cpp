// The JUnit report of vemo-service test: what CI systems read.
#include "tools/vemo-service/junit_report.h"

#include <gtest/gtest.h>

namespace vemo::tools {
namespace {

TEST(JunitReport, CountsEscapesAndCarriesEachStepsOutput)
{
    std::vector<StepResult> results(3);
    results[0].name = "1 attach \"a&b\"";
    results[0].outcome = StepResult::Outcome::kPassed;
    results[0].seconds = 0.5;
    results[0].trace = "09:00:00.000  > attach  task \"a\" -> accepted\n";
    results[1].name = "2 expect status";
    results[1].outcome = StepResult::Outcome::kFailed;
    // XML 1.0 cannot hold \x01 even as a character reference, so a ? is expected in its place,
    // while the angle brackets are escaped.
    results[1].message = "came: <none>\x01";
    results[1].seconds = 5;
    // A component writes any bytes: cut UTF-8 and control characters too.
    results[1].componentOutput = "caf\xC3\xA9 \xC3 \xFF\x1B[0m ok\n";
    // The outcome stays at its default, which the report has to count as skipped.
    results[2].name = "3 stop";
    const std::string xml = JunitReport("sample", results, 5.5, {"2027-01-03T15:22:10", "build-7&1"});
    for (const char* part :
         {"tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\" time=\"5.500\" timestamp=\"2027-01-03T15:22:10\" "
          "hostname=\"build-7&amp;1\">",
          "name=\"1 attach &quot;a&amp;b&quot;\" time=\"0.500\">\n      <system-out>09:00:00.000  &gt; attach  task "
          "&quot;a&quot; -&gt; accepted\n</system-out>\n    </testcase>",
          "<failure message=\"came: &lt;none&gt;?\"/>\n      <system-err>caf\xC3\xA9 ? ??[0m ok\n</system-err>",
          "<skipped message=\"an earlier step failed\"/>\n    </testcase>"}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    }
}

}  // namespace
}  // namespace vemo::tools
