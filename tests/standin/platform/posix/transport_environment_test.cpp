// On POSIX a run gets a private server folder and registry file, unless the
// user named their own, and leaves nothing behind.
#include "standin/platform/child_process.h"
#include "standin/platform/transport_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vemo::platform::testing {
namespace {

namespace fs = std::filesystem;

// Follows one TransportEnvironment from construction to destruction and reads its effect through
// the two environment variables it sets. Those belong to the whole process, and a value already
// present counts as the user's choice. The fixture therefore clears both before and after each
// test, or one test's values would change what the next one sees.
class PosixTransportEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("VEMO_IPC_DIR");
        ::unsetenv("VEMO_REGISTRY_FILE");
    }
    void TearDown() override { SetUp(); }
};

TEST_F(PosixTransportEnvironment, MakesAPrivateFolderAndRegistryAndRemovesThem)
{
    fs::path ipc;
    fs::path registry;
    {
        // The quotes and the backslash test the escaping: in the registry file each must have a
        // backslash put before it.
        TransportEnvironment environment("/opt/with \"quote\"\\ipc");
        EXPECT_EQ(environment.Warning(), "");
        ipc = GetEnvironment("VEMO_IPC_DIR");
        registry = GetEnvironment("VEMO_REGISTRY_FILE");
        ASSERT_TRUE(fs::is_directory(ipc));
        // Compared for equality, so a bit for the group or for others fails as well: the mode must
        // be exactly 0700.
        EXPECT_EQ(fs::status(ipc).permissions(), fs::perms::owner_all);
        std::ifstream in(registry);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFiles]"), std::string::npos);
        EXPECT_NE(text.find("\"Folder\"=\"/opt/with \\\"quote\\\"\\\\ipc\""), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(ipc));
    EXPECT_FALSE(fs::exists(registry));
}

TEST_F(PosixTransportEnvironment, KeepsWhatTheUserSet)
{
    SetEnvironment("VEMO_IPC_DIR", "/their/ipc");
    SetEnvironment("VEMO_REGISTRY_FILE", "/their/registry.reg");
    {
        TransportEnvironment environment("/opt/ipc");
        EXPECT_EQ(GetEnvironment("VEMO_IPC_DIR"), "/their/ipc");
        EXPECT_EQ(GetEnvironment("VEMO_REGISTRY_FILE"), "/their/registry.reg");
    }
    // The destructor has run by now and must not have cleared a value it did not set.
    EXPECT_EQ(GetEnvironment("VEMO_IPC_DIR"), "/their/ipc");
}

}  // namespace
}  // namespace vemo::platform::testing
