// How the components that a developer tool starts find the stand-in
// transport and the service: what the tool prepares before it serves and
// starts them. standin/platform/posix/ and standin/platform/windows/ define it.
//
// On POSIX the registry is a file named by VEMO_REGISTRY_FILE and the
// transport's servers live in VEMO_IPC_DIR; each is made private to the run
// (and removed with it) unless the user set it. On Windows the registry is
// the machine's, which only its administrator changes: it is read, never
// written, and a value that does not lead to the transport is told to the
// user, who may also put the transport beside the component. VEMO_IPC_DIR,
// which the stand-in IPC.dll puts into its pipe names, is made the run's own
// unless the user set it.
#ifndef VEMO_PLATFORM_TRANSPORT_ENVIRONMENT_H
#define VEMO_PLATFORM_TRANSPORT_ENVIRONMENT_H

#include <memory>
#include <string>

namespace vemo::platform {

class TransportEnvironment {
public:
    // Prepares what this process and the children it starts from now on
    // inherit, so that they load the transport from transportFolder. Throws
    // std::filesystem::filesystem_error when a private folder cannot be made.
    explicit TransportEnvironment(const std::string& transportFolder);
    ~TransportEnvironment();
    TransportEnvironment(const TransportEnvironment&) = delete;
    TransportEnvironment& operator=(const TransportEnvironment&) = delete;

    // Empty when a component will find the transport as prepared; otherwise
    // one line for the user that says why it may not and how to mend it.
    const std::string& Warning() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vemo::platform

#endif
