// The outcome of a test script's steps as JUnit XML, for CI systems.
#ifndef VEMO_TOOLS_JUNIT_REPORT_H
#define VEMO_TOOLS_JUNIT_REPORT_H

#include <string>
#include <vector>

namespace vemo::tools {

// One step's outcome, for the report.
struct StepResult {
    std::string name;  // "3 expect status {status=5}"
    enum class Outcome { kPassed, kFailed, kSkipped } outcome = Outcome::kSkipped;
    std::string message;  // why it failed, or what a passed step saw
    double seconds = 0;
    std::string trace;            // the run's trace while the step ran
    std::string componentOutput;  // what the component wrote meanwhile
};

// Where and when a run was made, for the <testsuite>; empty ones are left out.
struct RunPlace {
    std::string timestamp;  // local time, 2027-01-03T15:22:10
    std::string hostname;
};

// The steps' results as a JUnit XML document: a test case a step, each with
// its trace as <system-out> and the component's output as <system-err>.
std::string JunitReport(const std::string& suite, const std::vector<StepResult>& results, double seconds,
                        const RunPlace& place = {});

}  // namespace vemo::tools

#endif
