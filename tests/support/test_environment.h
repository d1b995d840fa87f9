// A private transport directory and registry file for one test process, so
// tests that start the library run in parallel without meeting.
#ifndef VEMO_TESTS_TEST_ENVIRONMENT_H
#define VEMO_TESTS_TEST_ENVIRONMENT_H

#include <filesystem>
#include <string>

namespace vemo::testing {

class TestEnvironment {
public:
    // Points VEMO_IPC_DIR at a fresh directory and VEMO_REGISTRY_FILE at a
    // registry file whose shared-files folder is transportFolder.
    explicit TestEnvironment(const std::string& transportFolder);
    ~TestEnvironment();

    // Rewrites the registry file; an empty folder writes the key without a
    // value, a null one removes the file.
    void setFolder(const char* folder);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path ipcDir() const { return root_ / "ipc"; }
    std::filesystem::path registryFile() const { return root_ / "registry.reg"; }

    // The environment assignments for a child started through a shell.
    std::string shellAssignments() const;

private:
    std::filesystem::path root_;
};

// Number of descriptors open in this process.
int OpenDescriptorCount();

}  // namespace vemo::testing

#endif
