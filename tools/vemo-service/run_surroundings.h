// What a run of a component is served from, set up before its endpoint
// starts: the environment the component finds the transport and the service
// through, this build's libraries first on its search path, and the folder
// its file requests reach, with the sandbox over it. The folder is private to
// the run, and removed after it, unless the user named one.
#ifndef VEMO_TOOLS_RUN_SURROUNDINGS_H
#define VEMO_TOOLS_RUN_SURROUNDINGS_H

#include "standin/service/sandbox/file_sandbox.h"
#include "standin/service/service_endpoint.h"
#include "tools/vemo-service/run_environment.h"
#include "tools/vemo-service/run_options.h"

#include <memory>
#include <string>

namespace vemo::tools {

class RunSurroundings {
public:
    explicit RunSurroundings(const RunOptions& options);
    RunSurroundings(const RunSurroundings&) = delete;
    RunSurroundings& operator=(const RunSurroundings&) = delete;

    // Empty, or one line for the user on why a component may not find the
    // transport.
    const std::string& Warning() const { return environment_.Warning(); }
    // The folder file requests reach.
    const std::string& root() const { return root_; }
    service::FileSandbox& sandbox() { return sandbox_; }
    // What the service's endpoint is set up with.
    const service::ServiceEndpoint::Options& endpointOptions() const { return endpointOptions_; }

private:
    RunEnvironment environment_;
    std::unique_ptr<TemporaryFolder> temporaryRoot_;  // none when the user named the root
    std::string root_;
    service::FileSandbox sandbox_;
    service::ServiceEndpoint::Options endpointOptions_;
};

}  // namespace vemo::tools

#endif
