// `vemo-service test SCRIPT -- PROGRAM`: a component's own test against the
// simulated service. The script (TOML) lists steps, carried out in order:
//
//   [service]
//   replies = { "get-config" = "level=high" }     # custom command replies
//
//   [[step]]
//   attach = "nightly-scan"                       # the task name
//   alerts = [ { id = 0x00010005, enabled = true, name = "Threat found" } ]
//
//   [[step]]
//   expect = "status"                             # a message, named as in the trace
//   fields = { status = 5, percentage = 40 }      # what its fields must hold
//   within = 5                                    # seconds (default 5)
//
// and further `absent`, `forward`, `query`, `misbehave`, `wait`, `stop` and
// `exit` steps (see the README). Each step prints PASS or FAIL with why; a
// failed step skips the rest. The component is stopped at the end in any
// case.
#ifndef VEMO_TOOLS_SCRIPT_RUNNER_H
#define VEMO_TOOLS_SCRIPT_RUNNER_H

#include "tools/vemo-service/run_options.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vemo::tools {

// One step's outcome, for the report.
struct StepResult {
    std::string name;  // "3 expect status {status=5}"
    enum class Outcome { kPassed, kFailed, kSkipped } outcome = Outcome::kSkipped;
    std::string message;  // why it failed
    double seconds = 0;
};

// Runs options.script against options.command, printing each step to out;
// writes options.junit when set. 0 when every step passed, kExitFailure
// when one failed, kExitUsage for a script that cannot be read.
int RunScript(const RunOptions& options, std::FILE* out = stdout);

// The steps' results as a JUnit XML document.
std::string JunitReport(const std::string& suite, const std::vector<StepResult>& results, double seconds);

}  // namespace vemo::tools

#endif
