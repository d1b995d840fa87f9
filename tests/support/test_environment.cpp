/*
 * Makes a folder of its own for a test, then sets the shared-files folder and publishes the
 * environment; the destructor withdraws these before it deletes the folder.
 */
#include "tests/support/test_environment.h"

#include <chrono>
#include <random>

namespace vemo::testing {

namespace fs = std::filesystem;

TestEnvironment::TestEnvironment(const std::string& transportFolder)
{
    std::random_device random;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = fs::temp_directory_path() / ("vemo-test-" + std::to_string(stamp) + "-" + std::to_string(random()));
    // Creates root_ as well, as ipc lies beneath it.
    fs::create_directories(ipcDir());
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(ipcDir(), fs::perms::owner_all, fs::perm_options::replace);
    setFolder(transportFolder.c_str());
    publish();
}

TestEnvironment::~TestEnvironment()
{
    withdraw();
    // The overload with an error code reports a failed deletion without throwing from the
    // destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

}  // namespace vemo::testing
