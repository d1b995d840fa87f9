#include "tests/support/test_environment.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

namespace vemo::testing {

namespace fs = std::filesystem;

TestEnvironment::TestEnvironment(const std::string& transportFolder)
{
    std::random_device random;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = fs::temp_directory_path() / ("vemo-test-" + std::to_string(stamp) + "-" + std::to_string(random()));
    fs::create_directories(ipcDir());
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(ipcDir(), fs::perms::owner_all, fs::perm_options::replace);
    setFolder(transportFolder.c_str());
    ::setenv("VEMO_IPC_DIR", ipcDir().c_str(), 1);
    ::setenv("VEMO_REGISTRY_FILE", registryFile().c_str(), 1);
}

TestEnvironment::~TestEnvironment()
{
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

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
