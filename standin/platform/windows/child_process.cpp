#include "standin/platform/child_process.h"

#include <windows.h>

#include <atomic>

namespace vemo::platform {

namespace {

class WindowsChild final : public ChildProcess {
public:
    explicit WindowsChild(PROCESS_INFORMATION info) : info_(info) {}
    ~WindowsChild() override
    {
        if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 1);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }

    bool WaitFor(std::chrono::milliseconds timeout) override
    {
        return WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }

    void Terminate() override { TerminateProcess(info_.hProcess, 1); }
    void Kill() override { TerminateProcess(info_.hProcess, 1); }

    ChildExit Exit() const override
    {
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return {false, static_cast<int>(code)};
    }

    int Id() const override { return static_cast<int>(info_.dwProcessId); }

private:
    PROCESS_INFORMATION info_;
};

std::atomic<int> g_interrupts{0};

BOOL WINAPI CountInterrupt(DWORD)
{
    g_interrupts.fetch_add(1);
    return TRUE;
}

// One argument as the child's argument parser reads it back.
std::string Quote(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                  std::string& error, ChildOutput output)
{
    std::string commandLine = Quote(program);
    for (const std::string& argument : arguments) {
        commandLine += ' ';
        commandLine += Quote(argument);
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (output == ChildOutput::kStandardError) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        const DWORD code = GetLastError();
        error = "cannot start ";
        error += program;
        error += ": error ";
        error += std::to_string(code);
        return nullptr;
    }
    return std::make_unique<WindowsChild>(info);
}

std::string ExecutableFolder()
{
    char path[32768];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return "";
    std::string text(path, length);
    const std::size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? "" : text.substr(0, slash);
}

void SetEnvironment(const std::string& name, const std::string& value)
{
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

std::string GetEnvironment(const std::string& name)
{
    char value[32768];
    const DWORD length = GetEnvironmentVariableA(name.c_str(), value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void PrependLibraryFolder(const std::string& folder)
{
    const std::string current = GetEnvironment("PATH");
    SetEnvironment("PATH", current.empty() ? folder : folder + ";" + current);
}

void CatchInterrupts() { SetConsoleCtrlHandler(CountInterrupt, TRUE); }

int InterruptCount() { return g_interrupts.load(); }

}  // namespace vemo::platform
