// vemo-service: runs a component the way the Vemo service would and shows,
// line by line, everything the component says.
#include "standin/platform/child_process.h"
#include "tools/vemo-service/run_options.h"
#include "tools/vemo-service/run_session.h"
#include "tools/vemo-service/script_runner.h"
#include "tools/vemo-service/tool_error.h"
#include "tools/vemo-service/trace.h"

#include <cstdio>
#include <filesystem>

#ifndef VEMO_IPC_LIBRARY_DIR
#define VEMO_IPC_LIBRARY_DIR ""
#endif
#ifndef VEMO_CLIENT_LIBRARY_DIR
#define VEMO_CLIENT_LIBRARY_DIR ""
#endif

#ifndef VEMO_INSTALLED_LIBRARY_DIR
#define VEMO_INSTALLED_LIBRARY_DIR "../lib"
#endif
#ifndef VEMO_INSTALLED_TRANSPORT_DIR
#define VEMO_INSTALLED_TRANSPORT_DIR "../lib/vemoclient"
#endif
#ifndef VEMO_CLIENT_LIBRARY_FILE
#define VEMO_CLIENT_LIBRARY_FILE "libVemoClient.so"
#endif
#ifndef VEMO_IPC_LIBRARY_FILE
#define VEMO_IPC_LIBRARY_FILE "libIPC.so"
#endif

int main(int argc, char** argv)
{
    // Installed, the libraries lie beside the tool; in the build tree, where
    // the build put them.
    namespace fs = std::filesystem;
    std::string transportFolder = VEMO_IPC_LIBRARY_DIR;
    std::string libraryFolder = VEMO_CLIENT_LIBRARY_DIR;
    const std::string self = vemo::platform::ExecutableFolder();
    if (!self.empty()) {
        // Both libraries where an install puts them; in the build tree on
        // Windows only the transport lies beside the tool.
        const fs::path library = fs::path(self) / VEMO_INSTALLED_LIBRARY_DIR;
        const fs::path transport = fs::path(self) / VEMO_INSTALLED_TRANSPORT_DIR;
        std::error_code error;
        if (fs::is_regular_file(transport / VEMO_IPC_LIBRARY_FILE, error) &&
            fs::is_regular_file(library / VEMO_CLIENT_LIBRARY_FILE, error)) {
            transportFolder = fs::weakly_canonical(transport, error).string();
            libraryFolder = fs::weakly_canonical(library, error).string();
        }
    }
    vemo::tools::RunOptions options;
    const int parsed = vemo::tools::ParseCommandLine(argc, argv, options, transportFolder, libraryFolder);
    if (parsed >= 0) return parsed;
    // Ctrl-C, SIGTERM, a hang-up or a closed output stop the component
    // cleanly instead of ending us.
    vemo::platform::CatchInterrupts();
    if (options.test) return vemo::tools::RunScript(options);
    std::FILE* out = stdout;
    if (!options.traceFile.empty()) {
        out = std::fopen(options.traceFile.c_str(), "w");
        if (out == nullptr) {
            // Told on standard output: the trace has nowhere else to go.
            vemo::tools::ReportToolError("--trace-file " + options.traceFile + ": cannot be written", options.json, "");
            return vemo::tools::kExitUsage;
        }
    }
    vemo::tools::Trace trace(out, options.json);
    const int status = vemo::tools::RunComponent(options, trace);
    if (out != stdout) std::fclose(out);
    return status;
}
