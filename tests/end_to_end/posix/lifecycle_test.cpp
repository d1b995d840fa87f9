// The server name taken from a real command line and the transport found by
// its bare name, in a child process started through the shell.
#include "transport/ipc_api.h"
#include "vemo_client.h"

#include "tests/support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vemo {
namespace {

using testing::TestEnvironment;

class PosixLifecycle : public ::testing::Test {
protected:
    TestEnvironment env{VEMO_IPC_LIBRARY_DIR};
};

// The command line is read in a child process started with the arguments.
struct ChildCase {
    const char* name;
    // Pasted into the shell command as it stands, so a case that needs quotes brings its own.
    std::string arguments;
    // Stands before the program in the command, so it holds shell assignments for that one run;
    // empty adds nothing.
    std::string extraEnvironment;
    const char* folder;  // null: no registry file
    std::string expected;
};

std::string RunComponent(const TestEnvironment& env, const ChildCase& c)
{
    const std::string output = (env.root() / "child.out").string();
    // The macro sits between string literals and is joined to them at compile time, so it has to
    // be a string literal itself.
    const std::string command = env.shellAssignments() + " " + c.extraEnvironment + " '" LIFECYCLE_COMPONENT "' " +
                                c.arguments + " > '" + output + "' 2>&1";
    // Blocks until the child has ended, so the output file is complete when it is read below. The
    // value is the raw wait status, which is 0 only for a normal exit with code 0.
    const int status = std::system(command.c_str());
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return "status=" + std::to_string(status) + " " + text.str();
}

TEST_F(PosixLifecycle, ServerNameFromTheCommandLineAndTransportSearch)
{
    const std::string ldPath = std::string("LD_LIBRARY_PATH='") + VEMO_IPC_LIBRARY_DIR + "'";
    const std::string tooLongFolder(300, 'f');
    // Among the cases whose arguments begin with "-", init=1 is expected just where ipcservname
    // has a value. The later cases give the name directly and vary where the transport can be
    // found.
    const ChildCase cases[] = {
        {"switch", "- /ipcservname=child-one", "", VEMO_IPC_LIBRARY_DIR, "init=1 again=0 done=1"},
        {"switch in other case, quoted", "- \"-IPCSERVNAME=child two\"", "", VEMO_IPC_LIBRARY_DIR,
         "init=1 again=0 done=1"},
        {"no switch", "- other=1", "", VEMO_IPC_LIBRARY_DIR, "init=0 again=0 done=1"},
        {"switch without value", "- /ipcservname", "", VEMO_IPC_LIBRARY_DIR, "init=0 again=0 done=1"},
        {"empty value", "- /ipcservname=", "", VEMO_IPC_LIBRARY_DIR, "init=0 again=0 done=1"},
        {"name argument wins", "child-three", "", VEMO_IPC_LIBRARY_DIR, "init=1 again=0 done=1"},
        {"no registry, bare name found", "child-four", ldPath, nullptr, "init=1 again=0 done=1"},
        {"empty folder, bare name found", "child-five", ldPath, "", "init=1 again=0 done=1"},
        {"folder too long, bare name found", "child-six", ldPath, tooLongFolder.c_str(), "init=1 again=0 done=1"},
        {"wrong folder, nothing found", "child-seven", "", "/nonexistent", "init=0 again=0 done=1"},
    };
    for (const ChildCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case before the child starts, so no case inherits the folder of the
        // one before.
        env.setFolder(c.folder);
        EXPECT_EQ(RunComponent(env, c), "status=0 " + c.expected + "\n");
    }
}

}  // namespace
}  // namespace vemo
