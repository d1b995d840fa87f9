// Starting and ending other programs, and noticing the user's interrupt:
// what the developer tools need of the operating system, apart from the
// client library's own needs. standin/platform/posix/ and
// standin/platform/windows/ define the same symbols.
#ifndef VEMO_PLATFORM_TOOLS_CHILD_PROCESS_H
#define VEMO_PLATFORM_TOOLS_CHILD_PROCESS_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vemo::platform {

// How a child ended.
struct ChildExit {
    bool signalled = false;  // ended by a signal (POSIX) rather than by exiting
    bool exception = false;  // ended by an exception it did not handle (Windows)
    int code = 0;            // exit code, the signal number, or the exception code
};

// Where a child's standard output goes.
enum class ChildOutput {
    kInherit,        // the same as ours
    kStandardError,  // our standard error, to keep our standard output for ourselves
};

// Receives what a child writes to its standard output and standard error,
// piece by piece as it comes, on a thread of the child's own.
using OutputSink = std::function<void(const char* data, std::size_t size)>;

class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    // Starts program (looked up on PATH when it holds no separator) with
    // arguments, inheriting the environment and the standard streams. Null,
    // with a readable reason in error, when it could not be started: not
    // found, not executable, and the like. With a sink, both of the child's
    // output streams go to it instead (output is then not looked at); the
    // last pieces have reached it when the child object is destroyed.
    static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                               std::string& error, ChildOutput output = ChildOutput::kInherit,
                                               OutputSink sink = nullptr);

    // Waits up to timeout for the child to end; true when it has ended.
    virtual bool WaitFor(std::chrono::milliseconds timeout) = 0;

    // Asks the child to end (SIGTERM; on Windows the process is ended).
    virtual void Terminate() = 0;

    // Ends the child at once.
    virtual void Kill() = 0;

    // How it ended; only meaningful after WaitFor returned true.
    virtual ChildExit Exit() const = 0;

    virtual int Id() const = 0;
};

// The usual name of a signal that ends a process ("SIGSEGV"), or empty when
// it has none here (Windows ends no process by a signal).
std::string SignalName(int signal);

// The machine's name, or empty when it cannot be told.
std::string HostName();

// The folder of this process's own executable, or empty when it cannot be
// told.
std::string ExecutableFolder();

// Sets a variable of this process's environment, which children inherit.
void SetEnvironment(const std::string& name, const std::string& value);

// The variable's value, or empty when it is not set.
std::string GetEnvironment(const std::string& name);

// Puts folder first in the search path for shared libraries that children
// inherit (LD_LIBRARY_PATH; PATH on Windows).
void PrependLibraryFolder(const std::string& folder);

// From now on an interrupt (Ctrl-C), a termination request or a hang-up no
// longer ends the process but is counted; InterruptCount tells how many
// arrived. A write to a closed pipe fails instead of ending the process.
void CatchInterrupts();
int InterruptCount();

}  // namespace vemo::platform

#endif
