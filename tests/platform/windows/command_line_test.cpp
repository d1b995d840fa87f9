/*
 * Starts the helper with a given command line and checks that it prints the same line back, with
 * quotes and spaces untouched. CommandLineOf creates the process and collects its output through a
 * pipe; the table supplies the lines, one of them over 20000 characters long.
 */
#include "platform/platform.h"

#include "tests/support/windows/windows_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Starts the helper with this command line and returns what it printed as
// the command line it was given.
std::string CommandLineOf(const std::string& line)
{
    // TRUE makes both pipe ends inheritable; the read end is then taken out again, since only the
    // parent uses it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "<no pipe>";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Without this flag the three standard handles below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // The program is passed separately, so the first word of the line need not name a real file.
    const std::string program = vemo::testing::WindowsPath(COMMAND_LINE_HELPER_PATH);
    // CreateProcessA takes a non-const, NUL-terminated buffer, hence the copy.
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    const BOOL started = CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(writeEnd);
    std::string printed;
    char chunk[4096];
    DWORD got = 0;
    // Once the last write end is closed and the pipe is empty, ReadFile fails and ends the loop.
    // The parent's own write end must be closed first, or this would wait forever.
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        printed.append(chunk, got);
    }
    CloseHandle(readEnd);
    // The process and thread handles are filled in only by a successful start.
    if (!started) return "<no child>";
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return printed;
}

struct LineCase {
    const char* what;
    std::string line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class WindowsCommandLine : public ::testing::TestWithParam<LineCase> {};

// The system hands over the line as the parent wrote it, quotes and all.
TEST_P(WindowsCommandLine, IsTheLineTheParentGave) { EXPECT_EQ(CommandLineOf(GetParam().line), GetParam().line); }

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsCommandLine,
    ::testing::Values(LineCase{"program_alone", "helper"}, LineCase{"plain_switches", "helper /ipcservname=abc -x"},
                      LineCase{"spaces_quoted", "\"C:\\my suite\\helper.exe\" \"/ipcservname=a b\" last"},
                      LineCase{"empty_argument_quoted", "helper \"\" x"},
                      LineCase{"long", "helper -a /ipcservname=" + std::string(20000, 'n') + " -z"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.what); });

}  // namespace
