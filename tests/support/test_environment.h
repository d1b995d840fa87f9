// A private transport directory and shared-files folder setting for the
// tests that start the library. On POSIX both belong to the test process, so
// such tests run in parallel without meeting; on Windows the setting is the
// machine's registry value.
#ifndef VEMO_TESTS_TEST_ENVIRONMENT_H
#define VEMO_TESTS_TEST_ENVIRONMENT_H

#include <filesystem>
#include <string>

namespace vemo::testing {

class TestEnvironment {
public:
    // Makes a fresh directory and sets the shared-files folder to
    // transportFolder: on POSIX VEMO_IPC_DIR names the directory and
    // VEMO_REGISTRY_FILE a registry file; on Windows the registry value
    // is written, and removed again at the end.
    explicit TestEnvironment(const std::string& transportFolder);
    ~TestEnvironment();

    // Rewrites the setting; an empty folder writes the key without a value,
    // a null one removes the key.
    void setFolder(const char* folder);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path ipcDir() const { return root_ / "ipc"; }
    std::filesystem::path registryFile() const { return root_ / "registry.reg"; }

    // The environment assignments for a child started through a shell
    // (none on Windows).
    std::string shellAssignments() const;

private:
    void publish() const;
    void withdraw() const;

    std::filesystem::path root_;
};

// Number of descriptors (on Windows: handles) open in this process.
int OpenDescriptorCount();

}  // namespace vemo::testing

#endif
