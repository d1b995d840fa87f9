// What a run of a component needs around it: the folders it finds the
// transport, the service and its files in, private to the run unless the
// user named them.
#ifndef VEMO_TOOLS_RUN_ENVIRONMENT_H
#define VEMO_TOOLS_RUN_ENVIRONMENT_H

#include "standin/platform/transport_environment.h"

#include <filesystem>
#include <string>

namespace vemo::tools {

// Twelve random hex digits, for names no other run uses.
std::string RandomSuffix();

// A folder that lives as long as the run when nobody named one.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The environment the component finds the transport and the service
// through, made before the endpoint starts so that the service serves where
// its components look.
struct RunEnvironment {
    platform::TransportEnvironment transport;

    explicit RunEnvironment(const std::string& transportFolder) : transport(transportFolder) {}

    // Empty, or one line for the user on why a component may not find the
    // transport.
    const std::string& Warning() const { return transport.Warning(); }
};

}  // namespace vemo::tools

#endif
