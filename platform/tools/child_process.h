// Starting and ending other programs, and noticing the user's interrupt:
// what the developer tools need of the operating system, apart from the
// client library's own needs. platform/posix/tools/ and
// platform/windows/tools/ define the same symbols.
#ifndef VEMO_PLATFORM_TOOLS_CHILD_PROCESS_H
#define VEMO_PLATFORM_TOOLS_CHILD_PROCESS_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vemo::platform {

// How a child ended.
struct ChildExit {
    bool signalled = false;  // ended by a signal (POSIX) rather than by exiting
    int code = 0;            // exit code, or the signal number
};

class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    // Starts program (looked up on PATH when it holds no separator) with
    // arguments, inheriting the environment and the standard streams. Null,
    // with a readable reason in error, when it could not be started: not
    // found, not executable, and the like.
    static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                               std::string& error);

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

// Sets a variable of this process's environment, which children inherit.
void SetEnvironment(const std::string& name, const std::string& value);

// The variable's value, or empty when it is not set.
std::string GetEnvironment(const std::string& name);

// Puts folder first in the search path for shared libraries that children
// inherit (LD_LIBRARY_PATH; PATH on Windows).
void PrependLibraryFolder(const std::string& folder);

// From now on an interrupt (Ctrl-C) or a termination request no longer ends
// the process but is counted; InterruptCount tells how many arrived.
void CatchInterrupts();
int InterruptCount();

}  // namespace vemo::platform

#endif
