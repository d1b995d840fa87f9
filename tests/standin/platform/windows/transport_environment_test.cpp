// On Windows the registry is the machine's: read, never written, and a value
// that does not lead to IPC.dll is told to the user. The run's pipe names
// are its own.
#include "standin/platform/child_process.h"
#include "standin/platform/transport_environment.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace vemo::platform::testing {
namespace {

namespace fs = std::filesystem;

// Puts the machine's registry value and a temporary folder into a known state, then checks the
// warning a new TransportEnvironment gives for it. Each test starts without the key and with an
// empty folder; SetFolder then writes the value to be judged. The key is shared by the whole
// machine, so these tests must not run beside others that use it, and writing it normally takes
// administrator rights.
constexpr const char* kKey = "Software\\Osmira\\SharedFiles";

class WindowsTransportEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("vemo-transport-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        // The result is ignored because the key need not exist.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
        SetEnvironmentVariableA("VEMO_IPC_DIR", nullptr);
    }
    void TearDown() override
    {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static void SetFolder(const std::string& value, DWORD type)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size of a registry string counts its terminating NUL, hence the one added. The type
        // decides whether %NAME% in the value is plain text or a variable to expand.
        RegSetValueExA(key, "Folder", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }

    fs::path folder;
};

// Goes through the states in order: no key, a key that leads to an empty folder, then the same
// folder with the file in it. A new object is made for each check.
TEST_F(WindowsTransportEnvironment, WarnsUntilTheRegistryLeadsToTheTransport)
{
    const std::string transport = folder.string();
    EXPECT_NE(TransportEnvironment(transport).Warning().find("is not set"), std::string::npos);
    SetFolder(transport, REG_SZ);
    const std::string empty = TransportEnvironment(transport).Warning();
    EXPECT_NE(empty.find("holds no IPC.dll"), std::string::npos) << empty;
    EXPECT_NE(empty.find("reg add"), std::string::npos) << "says how to mend it";

    // An empty file is enough for the warning to go away. The temporary stream closes it at the
    // end of this statement, before the next check.
    std::ofstream(folder / "IPC.dll") << "";
    EXPECT_EQ(TransportEnvironment(transport).Warning(), "");
    EXPECT_EQ(TransportEnvironment("").Warning(), "") << "no folder of its own to compare with";
}

TEST_F(WindowsTransportEnvironment, ExpandsTheValueAndNamesAnotherTransport)
{
    std::ofstream(folder / "IPC.dll") << "";
    SetEnvironmentVariableA("VEMO_TRANSPORT_TEST_FOLDER", folder.string().c_str());
    SetFolder("%VEMO_TRANSPORT_TEST_FOLDER%", REG_EXPAND_SZ);
    // No warning means the variable was expanded, as the literal text names no folder that holds
    // the file.
    EXPECT_EQ(TransportEnvironment(folder.string()).Warning(), "");

    const fs::path other = folder / "other";
    fs::create_directory(other);
    // With the file in both folders, what remains to warn about is that the registry leads to a
    // different one than the caller passed.
    std::ofstream(other / "IPC.dll") << "";
    const std::string warning = TransportEnvironment(other.string()).Warning();
    EXPECT_NE(warning.find("not from"), std::string::npos) << warning;
}

TEST_F(WindowsTransportEnvironment, PipeNamesOfTheRunsOwnUnlessSet)
{
    {
        TransportEnvironment environment("");
        EXPECT_NE(GetEnvironment("VEMO_IPC_DIR"), "");
    }
    EXPECT_EQ(GetEnvironment("VEMO_IPC_DIR"), "");
    SetEnvironment("VEMO_IPC_DIR", "theirs");
    {
        TransportEnvironment environment("");
        EXPECT_EQ(GetEnvironment("VEMO_IPC_DIR"), "theirs");
    }
    EXPECT_EQ(GetEnvironment("VEMO_IPC_DIR"), "theirs");
}

}  // namespace
}  // namespace vemo::platform::testing
