// The library finds the transport through the machine's registry value, as
// a suite installs it.
#include "runtime/client_state.h"
#include "runtime/ipc_loader.h"
#include "tests/support/test_environment.h"

#include <gtest/gtest.h>

namespace vemo {
namespace {

using testing::TestEnvironment;

TEST(TransportFolder, LoadsTheTransportTheRegistryNames)
{
    TestEnvironment env{STUB_TRANSPORT_DIR};
    LifecycleResources resources;
    EXPECT_TRUE(LoadIPCLibrary(resources));
    EXPECT_FALSE(LoadIPCLibrary(resources)) << "loaded once only";
    UnloadIPCLibrary(resources);
    EXPECT_TRUE(LoadIPCLibrary(resources)) << "loads again after a release";
    UnloadIPCLibrary(resources);
}

// Neither a folder without it nor a missing setting finds one: no IPC.dll
// lies beside this program or in the system's folders.
TEST(TransportFolder, NoTransportWhereTheRegistryPoints)
{
    TestEnvironment env{""};
    LifecycleResources resources;
    env.setFolder(env.ipcDir().string().c_str());
    EXPECT_FALSE(LoadIPCLibrary(resources));
    env.setFolder("");
    EXPECT_FALSE(LoadIPCLibrary(resources));
    env.setFolder(nullptr);
    EXPECT_FALSE(LoadIPCLibrary(resources));
}

}  // namespace
}  // namespace vemo
