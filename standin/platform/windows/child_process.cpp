#include "standin/platform/child_process.h"

#include "standin/platform/output_reader.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace vemo::platform {

namespace {

// One look at a child's output pipe. The pipe is peeked, so that no read
// blocks past the stop.
long LookAtPipe(HANDLE pipe, char* buffer, std::size_t size, int waitMs)
{
    DWORD available = 0;
    // The peek fails once the pipe is drained and its last write end is closed, so -1 covers both
    // that and an error, while 0 means nothing has come yet.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return -1;
    if (available == 0) {
        if (waitMs > 0) Sleep(20);
        return 0;
    }
    DWORD got = 0;
    // With 100 bytes available and room for 64, want is 64 and the other 36 stay in the pipe for
    // the next call.
    const DWORD want = available < size ? available : static_cast<DWORD>(size);
    if (!ReadFile(pipe, buffer, want, &got, nullptr) || got == 0) return -1;
    return static_cast<long>(got);
}

std::unique_ptr<OutputReader> ReadOutput(HANDLE pipe, OutputSink sink)
{
    return std::make_unique<OutputReader>(
        [pipe](char* buffer, std::size_t size, int waitMs) { return LookAtPipe(pipe, buffer, size, waitMs); },
        [pipe] { CloseHandle(pipe); }, std::move(sink));
}

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(PROCESS_INFORMATION info, std::unique_ptr<OutputReader> reader)
        : info_(info), reader_(std::move(reader))
    {}
    ~WindowsChild() override
    {
        // A zero timeout only asks whether the process has ended. TerminateProcess does not wait
        // for the end it causes, so the next line allows up to five seconds for it.
        if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 5000);
        reader_.reset();
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }

    bool WaitFor(std::chrono::milliseconds timeout) override
    {
        return WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }

    // Terminate and Kill act alike here: the process ends with code 1 and gets no chance to clean
    // up.
    void Terminate() override { TerminateProcess(info_.hProcess, 1); }
    void Kill() override { TerminateProcess(info_.hProcess, 1); }

    ChildExit Exit() const override
    {
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        // A process that an unhandled exception ended exits with the
        // exception's code, of error severity (or a breakpoint's).
        const bool exception = (code & 0xC0000000u) == 0xC0000000u || code == 0x80000003u;
        return {false, exception, static_cast<int>(code)};
    }

    int Id() const override { return static_cast<int>(info_.dwProcessId); }

private:
    PROCESS_INFORMATION info_;
    std::unique_ptr<OutputReader> reader_;
};

std::atomic<int> g_interrupts{0};

// The system calls this on a thread of its own, hence the atomic counter. TRUE marks the event as
// handled, so Ctrl+C does not end this process.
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
        // Backslashes are special only before a quote: a run there is doubled, plus one to escape
        // the quote. One backslash and a quote thus become three backslashes and a quote; before
        // other characters the run is copied as it is.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                  std::string& error, ChildOutput output, OutputSink sink)
{
    std::string commandLine = Quote(program);
    for (const std::string& argument : arguments) {
        commandLine += ' ';
        commandLine += Quote(argument);
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // A captured child writes both streams into the inheritable end of one
    // pipe; our end is not inherited.
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (sink) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            error = "cannot create a pipe: error " + std::to_string(GetLastError());
            return nullptr;
        }
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    }
    if (sink || output == ChildOutput::kStandardError) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = sink ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdError = sink ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info = {};
    // The child inherits the error mode: a crash ends it at once with the
    // exception's code instead of waiting on a dialog nobody answers.
    const UINT errorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    const DWORD code = started ? 0 : GetLastError();
    SetErrorMode(errorMode);
    if (writeEnd != nullptr) CloseHandle(writeEnd);
    if (!started) {
        if (readEnd != nullptr) CloseHandle(readEnd);
        error = "cannot start ";
        error += program;
        error += ": error ";
        error += std::to_string(code);
        return nullptr;
    }
    std::unique_ptr<OutputReader> reader;
    if (readEnd != nullptr) reader = ReadOutput(readEnd, std::move(sink));
    return std::make_unique<WindowsChild>(info, std::move(reader));
}

std::string SignalName(int) { return ""; }

std::string HostName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : "";
}

std::string ExecutableFolder()
{
    char path[32768];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that was cut short fills the whole buffer, and gives no folder rather than a wrong
    // one.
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
    // An unset variable gives length 0 and one too long gives the size it needs, so both come back
    // as empty, like a variable set to nothing.
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void PrependLibraryFolder(const std::string& folder)
{
    const std::string current = GetEnvironment("PATH");
    // The new folder goes first so that it is searched before the other PATH entries.
    SetEnvironment("PATH", current.empty() ? folder : folder + ";" + current);
}

void CatchInterrupts() { SetConsoleCtrlHandler(CountInterrupt, TRUE); }

int InterruptCount() { return g_interrupts.load(); }

}  // namespace vemo::platform
