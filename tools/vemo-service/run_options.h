// What `vemo-service run` is told to do.
#ifndef VEMO_TOOLS_RUN_OPTIONS_H
#define VEMO_TOOLS_RUN_OPTIONS_H

#include "standin/service/attach_record.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vemo::tools {

struct ForwardOption {
    std::uint32_t code = 0;           // 0xFF220003, 4, 6, 7 or 8
    std::optional<std::string> text;  // sent as field 1001 of the command's record
};

// Exit statuses of the tool itself; a run otherwise ends with the
// component's own status (128 + N when signal N ended it).
constexpr int kExitFailure = 1;        // the run went wrong, or a test step failed
constexpr int kExitUsage = 64;         // bad options or a bad script
constexpr int kExitCannotStart = 127;  // the component could not be started

struct RunOptions {
    bool test = false;      // `test SCRIPT`: run a script's steps instead
    std::string script;     // the test script (TOML)
    std::string junit;      // where a test writes its JUnit XML report
    std::string traceFile;  // empty: the trace goes to standard output
    std::string task = "demo";
    std::vector<service::ListedAlert> alerts;
    bool json = false;
    std::string root;  // empty: a fresh temporary folder
    std::map<std::string, std::string> replies;
    double queryEvery = 0;  // seconds; 0: no status queries
    std::vector<ForwardOption> forwards;
    double stopAfter = 0;                   // seconds; 0: until interrupted or the component ends
    double grace = 10;                      // seconds a stopped component has to end
    double serverTimeout = 10;              // seconds the component has to start its server
    std::string transportFolder;            // folder of libIPC.so
    std::string libraryFolder;              // folder of libVemoClient.so, searched first by the component
    std::size_t maxMessages = 10000;        // messages the service keeps for its checks
    std::uint64_t maxLogMemoryMiB = 64;     // data the messages kept may hold
    std::uint64_t maxBlockMemoryMiB = 256;  // what blocks being received may hold at once
    std::uint32_t maxConnections = 4096;    // open connections to the service's endpoint
    std::vector<std::string> command;       // PROGRAM [ARGS...]
};

// Reads "ID:ENABLED:NAME" (ID decimal or 0x-hex, ENABLED 0/1/yes/no/on/off/
// true/false); false with a reason in error otherwise.
bool ParseAlert(const std::string& text, service::ListedAlert& alert, std::string& error);

// Reads "CODE[:TEXT]" (CODE 3, 4, 6, 7, 8 or the full 0xFF2200xx code).
bool ParseForward(const std::string& text, ForwardOption& forward, std::string& error);

// Reads a number of seconds for option, 0 to 1000000 (above 0 unless
// zeroAllowed); false with a message naming the option and the range.
bool ParseSeconds(const std::string& option, const std::string& text, bool zeroAllowed, double& seconds,
                  std::string& error);

// Parses the command line into options. Everything after the first "--"
// is the component's command line, untouched. Returns -1 to go on running,
// or the exit status when parsing ended the program (help, version, or an
// error already printed).
int ParseCommandLine(int argc, char** argv, RunOptions& options, const std::string& defaultTransportFolder,
                     const std::string& defaultLibraryFolder);

}  // namespace vemo::tools

#endif
