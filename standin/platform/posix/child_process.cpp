#include "standin/platform/child_process.h"

#include "standin/platform/output_reader.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vemo::platform {

namespace {

// One look at a child's output pipe: poll for waitMs, then one read.
long LookAtPipe(int fd, char* buffer, std::size_t size, int waitMs)
{
    // An interrupted poll starts over with the full waitMs. A hang-up also ends the poll, so a
    // pipe without writers reaches read, gets 0 and yields -1, on which the reader finishes.
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        const ssize_t got = ::read(fd, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got <= 0 ? -1 : static_cast<long>(got);
    }
}

std::unique_ptr<OutputReader> ReadOutput(int fd, OutputSink sink)
{
    return std::make_unique<OutputReader>(
        [fd](char* buffer, std::size_t size, int waitMs) { return LookAtPipe(fd, buffer, size, waitMs); },
        [fd] { ::close(fd); }, std::move(sink));
}

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, std::unique_ptr<OutputReader> reader) : pid_(pid), reader_(std::move(reader)) {}
    ~PosixChild() override
    {
        // A child still running is killed and then waited for, so that it leaves no zombie.
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
        // Comes last, when the child itself can write no more: the reader drains what the pipe
        // holds, joins its thread and closes the descriptor.
        reader_.reset();
    }

    bool WaitFor(std::chrono::milliseconds timeout) override
    {
        // Looks first and sleeps after, so a zero timeout means a single look. With a timeout of
        // 25 ms the looks come at about 0, 10, 20 and 30, and false follows the last.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!reap(false)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void Terminate() override
    {
        if (!ended_) ::kill(pid_, SIGTERM);
    }

    void Kill() override
    {
        if (!ended_) ::kill(pid_, SIGKILL);
    }

    ChildExit Exit() const override { return exit_; }
    int Id() const override { return static_cast<int>(pid_); }

private:
    bool reap(bool block)
    {
        if (ended_) return true;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r != pid_) return false;
        ended_ = true;
        if (WIFSIGNALED(status)) {
            exit_ = {true, false, WTERMSIG(status)};
        } else {
            exit_ = {false, false, WEXITSTATUS(status)};
        }
        return true;
    }

    pid_t pid_;
    // Set once the status is collected. From then on the system may give pid_ to another process,
    // so it must get no more signals.
    bool ended_ = false;
    ChildExit exit_;
    std::unique_ptr<OutputReader> reader_;
};

std::atomic<int> g_interrupts{0};

void CountInterrupt(int) { g_interrupts.fetch_add(1); }

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                  std::string& error, ChildOutput output, OutputSink sink)
{
    std::vector<std::string> strings;
    strings.push_back(program);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once strings is complete, since growing it could move the texts. All
    // of this precedes the fork, as the child of a threaded process should not allocate.
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it unread.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    // Both output streams of a captured child go into one pipe, read here.
    int captured[2] = {-1, -1};
    if (sink && ::pipe2(captured, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return nullptr;
    }
    auto closeCaptured = [&] {
        for (int& fd : captured) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    };
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot fork: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        closeCaptured();
        return nullptr;
    }
    // An ignored signal stays ignored across an exec, so the SIG_IGN that CatchInterrupts sets for
    // SIGPIPE would otherwise reach the new program.
    if (pid == 0) {
        ::close(report[0]);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        // The copies dup2 makes lack close-on-exec and survive the exec, while the pipe's original
        // descriptors close with it.
        if (captured[1] >= 0) {
            ::dup2(captured[1], STDOUT_FILENO);
            ::dup2(captured[1], STDERR_FILENO);
        } else if (output == ChildOutput::kStandardError) {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        }
        ::execvp(argv[0], argv.data());
        const int failure = errno;
        ssize_t ignored = ::write(report[1], &failure, sizeof failure);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    std::unique_ptr<OutputReader> reader;
    if (captured[0] >= 0) {
        ::close(captured[1]);
        reader = ReadOutput(captured[0], std::move(sink));
    }
    int failure = 0;
    ssize_t got;
    // Blocks until a successful exec closes the last write end, giving 0 bytes, or the child's
    // errno arrives. Our own write end has to be closed before this, or the end of file would
    // never come.
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    auto child = std::make_unique<PosixChild>(pid, std::move(reader));
    if (got == static_cast<ssize_t>(sizeof failure)) {
        // Collects the child that exited with 127; if it lingers, the destructor kills it.
        child->WaitFor(std::chrono::seconds(5));
        error = "cannot start " + program + ": " + std::strerror(failure);
        return nullptr;
    }
    return child;
}

std::string SignalName(int signal)
{
    switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGSYS: return "SIGSYS";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "";
    }
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string ExecutableFolder()
{
    char path[4096];
    // readlink adds no terminator, so the text is built from the returned length. "/opt/app/tool"
    // yields "/opt/app".
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string text(path, static_cast<std::size_t>(length));
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? "" : text.substr(0, slash);
}

void SetEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

std::string GetEnvironment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

void PrependLibraryFolder(const std::string& folder)
{
    const std::string current = GetEnvironment("LD_LIBRARY_PATH");
    // Putting /a before /b:/c gives /a:/b:/c. With nothing set no colon is added, as the loader
    // takes an empty item for the current folder.
    SetEnvironment("LD_LIBRARY_PATH", current.empty() ? folder : folder + ":" + current);
}

void CatchInterrupts()
{
    struct sigaction action;
    // Leaves the flags zero, without SA_RESTART, so blocking calls can fail with EINTR when these
    // signals arrive.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = CountInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

int InterruptCount() { return g_interrupts.load(); }

}  // namespace vemo::platform
