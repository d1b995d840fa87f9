// How the library finds and loads what it needs on Windows: a transport
// with its own dependencies, registry strings with environment references,
// and a host that unloads the library while its worker thread runs.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>
// windows.h defines FreeModule as a macro; the platform layer has a function.
#undef FreeModule

#include <cstring>
#include <string>

namespace vemo {
namespace {

// This program's folder, with a trailing backslash.
std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

class WindowsLoading : public ::testing::Test {};

TEST_F(WindowsLoading, TransportFindsTheLibrariesBesideIt)
{
    // The folder holds the transport and the helper it imports; neither
    // lies in the program's folder nor on the search path.
    const std::string transport = ProgramFolder() + "dependent\\IPC.dll";
    const platform::ModuleHandle module = platform::LoadModule(transport.c_str());
    ASSERT_NE(module, 0u) << "error " << GetLastError();
    EXPECT_NE(platform::FindFunction(module, "IPC_Init"), nullptr);
    EXPECT_NE(GetModuleHandleA("transport_helper.dll"), nullptr);
    platform::FreeModule(module);
}

// A key of the tests' own, so the shared-files value is left alone.
constexpr const char* kTestKey = "Software\\VemoClientTests\\Registry";

void WriteValue(const char* name, DWORD type, const std::string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(WindowsLoading, ExpandableStringsAreExpandedWithinTheBuffer)
{
    ASSERT_TRUE(SetEnvironmentVariableA("VEMO_TEST_SUITE_DRIVE", "Q:"));
    const std::string longFolder(40, 'f');
    ASSERT_TRUE(SetEnvironmentVariableA("VEMO_TEST_LONG_FOLDER", longFolder.c_str()));
    WriteValue("Plain", REG_SZ, "%VEMO_TEST_SUITE_DRIVE%\\suite");
    WriteValue("Expandable", REG_EXPAND_SZ, "%VEMO_TEST_SUITE_DRIVE%\\suite");
    WriteValue("Long", REG_EXPAND_SZ, "%VEMO_TEST_LONG_FOLDER%");
    WriteValue("Unknown", REG_EXPAND_SZ, "%VEMO_TEST_NOT_SET%\\suite");
    WriteValue("Binary", REG_BINARY, "Q:\\suite");

    struct Case {
        const char* value;
        std::size_t size;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"Plain", 260, true, "%VEMO_TEST_SUITE_DRIVE%\\suite"},
        {"Expandable", 260, true, "Q:\\suite"},
        {"Long", 41, true, longFolder},  // exactly fits with its NUL
        {"Long", 40, false, ""},         // the value fits, its expansion does not
        {"Unknown", 260, true, "%VEMO_TEST_NOT_SET%\\suite"},
        {"Binary", 260, false, ""},
        {"Missing", 260, false, ""},
    };
    for (const Case& c : cases) {
        char buffer[260];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(platform::ReadMachineString(kTestKey, c.value, buffer, c.size), c.ok) << c.value << " " << c.size;
        EXPECT_STREQ(buffer, c.text.c_str()) << c.value << " " << c.size;
    }
}

TEST_F(WindowsLoading, HostThatUnloadsTheRunningLibraryLivesOn)
{
    std::string command = ProgramFolder();
    command.insert(command.begin(), '"');
    command += "unload_host.exe\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               ProgramFolder().c_str(), &startup, &process))
        << "error " << GetLastError();
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vemo
