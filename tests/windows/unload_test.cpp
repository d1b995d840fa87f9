// A host that unloads the library without VemoClientDone while the worker
// thread runs: the thread's own reference keeps its code mapped.
#include "tests/support/test_environment.h"
#include "tests/support/windows/windows_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace vemo {
namespace {

// The fixture keeps one environment over the stub transport alive while the test body, and so the
// host process, runs.
class WindowsUnload : public ::testing::Test {
protected:
    testing::TestEnvironment environment{STUB_TRANSPORT_DIR};
};

TEST_F(WindowsUnload, HostThatUnloadsTheRunningLibraryLivesOn)
{
    const std::string program = testing::WindowsPath(UNLOAD_HOST);
    std::string command = program;
    // CreateProcessA gets no separate program name and takes it from the command line, so the
    // quotes keep a path with spaces in one piece.
    command.insert(command.begin(), '"');
    command += '"';
    const std::string folder = program.substr(0, program.find_last_of('\\'));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                               &process))
        << "error " << GetLastError();
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    // The host never returns 1, so a failed query of the exit code cannot pass for success.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    // A host that hangs is ended before its handles are closed. The assertions come last because a
    // failing ASSERT leaves the test at once and would skip this cleanup.
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u) << "2: the library did not start; anything else: the host crashed";
}

}  // namespace
}  // namespace vemo
