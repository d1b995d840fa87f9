// What `vemo-service run` is told to do.
#ifndef VEMO_TOOLS_RUN_OPTIONS_H
#define VEMO_TOOLS_RUN_OPTIONS_H

#include "service/attach_record.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vemo::tools {

struct ForwardOption {
    std::uint32_t code = 0;             // 0xFF220003, 4, 6, 7 or 8
    std::optional<std::string> text;    // sent as field 1001 of the command's record
};

struct RunOptions {
    std::string task = "demo";
    std::vector<service::ListedAlert> alerts;
    bool json = false;
    std::string root;                   // empty: a fresh temporary folder
    std::map<std::string, std::string> replies;
    double queryEvery = 0;              // seconds; 0: no status queries
    std::vector<ForwardOption> forwards;
    double stopAfter = 0;               // seconds; 0: until interrupted or the component ends
    double grace = 10;                  // seconds a stopped component has to end
    double serverTimeout = 10;          // seconds the component has to start its server
    std::string transportFolder;        // folder of libIPC.so
    std::string libraryFolder;          // folder of libVemoClient.so, searched first by the component
    std::size_t maxMessages = 10000;    // messages the service keeps for its checks
    std::vector<std::string> command;   // PROGRAM [ARGS...]
};

// Reads "ID:ENABLED:NAME" (ID decimal or 0x-hex, ENABLED 0/1/yes/no/on/off/
// true/false); false with a reason in error otherwise.
bool ParseAlert(const std::string& text, service::ListedAlert& alert, std::string& error);

// Reads "CODE[:TEXT]" (CODE 3, 4, 6, 7, 8 or the full 0xFF2200xx code).
bool ParseForward(const std::string& text, ForwardOption& forward, std::string& error);

// Parses the command line into options. Returns -1 to go on running, or the
// exit status when parsing ended the program (help, or an error already
// printed).
int ParseCommandLine(int argc, char** argv, RunOptions& options, const std::string& defaultTransportFolder,
                     const std::string& defaultLibraryFolder);

}  // namespace vemo::tools

#endif
