// vemo-service: runs a component the way the Vemo service would and shows,
// line by line, everything the component says.
#include "platform/tools/child_process.h"
#include "tools/vemo-service/run_options.h"
#include "tools/vemo-service/run_session.h"
#include "tools/vemo-service/trace.h"

#include <cstdio>

#ifndef VEMO_IPC_LIBRARY_DIR
#define VEMO_IPC_LIBRARY_DIR ""
#endif
#ifndef VEMO_CLIENT_LIBRARY_DIR
#define VEMO_CLIENT_LIBRARY_DIR ""
#endif

int main(int argc, char** argv)
{
    vemo::tools::RunOptions options;
    const int parsed = vemo::tools::ParseCommandLine(argc, argv, options, VEMO_IPC_LIBRARY_DIR, VEMO_CLIENT_LIBRARY_DIR);
    if (parsed >= 0) return parsed;
    // Ctrl-C and SIGTERM stop the component cleanly instead of ending us.
    vemo::platform::CatchInterrupts();
    vemo::tools::Trace trace(stdout, options.json);
    return vemo::tools::RunComponent(options, trace);
}
