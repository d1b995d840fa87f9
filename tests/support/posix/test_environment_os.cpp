// The test environment on POSIX: the transport directory and the registry
// stand-in are named by environment variables of this process.
#include "tests/support/test_environment.h"

#include <cstdlib>
#include <fstream>

namespace vemo::testing {

namespace fs = std::filesystem;

void TestEnvironment::setFolder(const char* folder)
{
    std::error_code ignored;
    fs::remove(registryFile(), ignored);
    if (folder == nullptr) return;
    std::ofstream out(registryFile());
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFiles]\r\n";
    if (folder[0] != '\0') out << "\"Folder\"=\"" << folder << "\"\r\n";
}

void TestEnvironment::publish() const
{
    ::setenv("VEMO_IPC_DIR", ipcDir().c_str(), 1);
    ::setenv("VEMO_REGISTRY_FILE", registryFile().c_str(), 1);
}

void TestEnvironment::withdraw() const {}

std::string TestEnvironment::shellAssignments() const
{
    return "VEMO_IPC_DIR='" + ipcDir().string() + "' VEMO_REGISTRY_FILE='" + registryFile().string() + "'";
}

int OpenDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace vemo::testing
