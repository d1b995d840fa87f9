// What a run of a component needs around it: the folders it finds the
// transport, the service and its files in, private to the run unless the
// user named them.
#ifndef VEMO_TOOLS_RUN_ENVIRONMENT_H
#define VEMO_TOOLS_RUN_ENVIRONMENT_H

#include <filesystem>
#include <memory>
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
// through: kept when the user set it, otherwise private to this run.
struct RunEnvironment {
    std::unique_ptr<TemporaryFolder> folder;

    explicit RunEnvironment(const std::string& transportFolder);
};

}  // namespace vemo::tools

#endif
