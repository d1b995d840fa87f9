// One run of a component against the stand-in service, from its start to
// its end.
#ifndef VEMO_TOOLS_RUN_SESSION_H
#define VEMO_TOOLS_RUN_SESSION_H

#include "tools/vemo-service/run_options.h"
#include "tools/vemo-service/trace.h"

namespace vemo::tools {

// Serves the service's endpoint, starts the component, attaches it, serves
// it until it is stopped or ends, and returns the exit status of the run.
int RunComponent(const RunOptions& options, Trace& trace);

}  // namespace vemo::tools

#endif
