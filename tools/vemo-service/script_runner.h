// `vemo-service test SCRIPT -- PROGRAM`: a component's own test against the
// simulated service. The script (TOML) lists steps, carried out in order:
//
//   [service]
//   replies = { "get-config" = "level=high" }     # custom command replies
//   root = "fixture"                              # file root, beside the script
//
//   [[service.file]]                              # made in the root first
//   path = "reports/old.txt"
//   text = "scanned 10 files"                     # or bytes = "<base64>"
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
// `exit` steps (see docs/test-tool.md). The script is checked whole before the
// component starts. Each step prints PASS or FAIL with why; a failed step,
// or a component that ended while steps remain, skips the rest. The
// component is stopped at the end in any case.
#ifndef VEMO_TOOLS_SCRIPT_RUNNER_H
#define VEMO_TOOLS_SCRIPT_RUNNER_H

#include "tools/vemo-service/junit_report.h"
#include "tools/vemo-service/run_options.h"

#include <cstdio>

namespace vemo::tools {

// Runs options.script against options.command, printing each step to out;
// writes options.junit when set. 0 when every step passed, kExitFailure
// when one failed, kExitUsage for a script that cannot be carried out.
int RunScript(const RunOptions& options, std::FILE* out = stdout);

}  // namespace vemo::tools

#endif
