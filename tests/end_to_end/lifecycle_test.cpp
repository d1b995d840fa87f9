#include "transport/ipc_api.h"
#include "vemo_client.h"

#include "tests/support/test_environment.h"

#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace vemo {
namespace {

using testing::OpenDescriptorCount;
using testing::TestEnvironment;

bool ServerAnswers(const char* name)
{
    IPC_Init();
    const std::uint32_t connection = IPC_Connect(name, 200);
    if (connection != 0) IPC_CloseConnection(connection);
    IPC_Done();
    return connection != 0;
}

bool AbstractNameBound(const std::string& name)
{
    std::ifstream unix("/proc/net/unix");
    std::string line;
    while (std::getline(unix, line)) {
        if (line.size() >= name.size() + 1 && line.compare(line.size() - name.size() - 1, std::string::npos,
                                                           "@" + name) == 0) {
            return true;
        }
    }
    return false;
}

class Lifecycle : public ::testing::Test {
protected:
    TestEnvironment env{VEMO_IPC_LIBRARY_DIR};
};

TEST_F(Lifecycle, InitStartsTheServerAndDoneRemovesIt)
{
    EXPECT_EQ(VemoClientIsComponentWorksWithVemo(), 0u);
    ASSERT_EQ(VemoClientInit(7, "lifecycle-one"), 1u);
    EXPECT_TRUE(ServerAnswers("lifecycle-one"));
    EXPECT_TRUE(AbstractNameBound("ZULVEMOC_MTX_CON_lifecycle-one"));
    char task[256];
    std::memset(task, 'x', sizeof task);
    VemoClientGetTaskName(task);
    EXPECT_STREQ(task, "");
    VemoClientGetTaskName(nullptr);
    EXPECT_EQ(VemoClientIsComponentWorksWithVemo(), 0u);

    EXPECT_EQ(VemoClientDone(), 1u);
    EXPECT_FALSE(ServerAnswers("lifecycle-one"));
    EXPECT_FALSE(AbstractNameBound("ZULVEMOC_MTX_CON_lifecycle-one"));
}

std::atomic<int> g_threadStarts{0};
std::atomic<int> g_threadEnds{0};

uint32_t VEMO_CALL OnThreadStart(uint32_t, const void*) { return ++g_threadStarts; }
uint32_t VEMO_CALL OnThreadEnd(uint32_t, const void*) { return ++g_threadEnds; }

TEST_F(Lifecycle, CallbacksRegisteredBeforeInitSeeTheWorkerStartAndEnd)
{
    EXPECT_EQ(VemoClientRegisterClientCallback(0, OnThreadStart), 0u);
    EXPECT_EQ(VemoClientRegisterClientCallback(12, OnThreadStart), 0u);
    ASSERT_EQ(VemoClientRegisterClientCallback(9, OnThreadStart), 1u);
    ASSERT_EQ(VemoClientRegisterClientCallback(10, OnThreadEnd), 1u);
    ASSERT_EQ(VemoClientInit(1, "lifecycle-callbacks"), 1u);
    EXPECT_EQ(VemoClientDone(), 1u);
    EXPECT_EQ(g_threadStarts.load(), 1);
    EXPECT_EQ(g_threadEnds.load(), 1);
    // Registrations survive the cycle.
    ASSERT_EQ(VemoClientInit(1, "lifecycle-callbacks"), 1u);
    EXPECT_EQ(VemoClientDone(), 1u);
    EXPECT_EQ(g_threadEnds.load(), 2);
}

TEST_F(Lifecycle, IncompleteTransportIsRefusedUntilDone)
{
    env.setFolder(VEMO_IPC_MISSING_DGSEND_DIR);
    EXPECT_EQ(VemoClientInit(1, "lifecycle-missing"), 0u);
    env.setFolder(VEMO_IPC_LIBRARY_DIR);
    // The incomplete one is still loaded: no new start before done.
    EXPECT_EQ(VemoClientInit(1, "lifecycle-missing"), 0u);
    EXPECT_EQ(VemoClientDone(), 1u);
    EXPECT_EQ(VemoClientInit(1, "lifecycle-missing"), 1u);
    EXPECT_EQ(VemoClientDone(), 1u);
}

TEST_F(Lifecycle, RefusedServerNameLeavesHalfInitialised)
{
    const std::string tooLong(256, 'n');
    EXPECT_EQ(VemoClientInit(1, tooLong.c_str()), 0u);
    EXPECT_EQ(VemoClientInit(1, "lifecycle-after"), 0u);
    EXPECT_EQ(VemoClientDone(), 1u);
    EXPECT_EQ(VemoClientInit(1, "bad/name"), 0u);  // the transport refuses it
    EXPECT_EQ(VemoClientDone(), 1u);
    EXPECT_FALSE(ServerAnswers("lifecycle-after"));
}

TEST_F(Lifecycle, RepeatedCyclesLeakNoDescriptor)
{
    ASSERT_EQ(VemoClientInit(1, "lifecycle-cycle"), 1u);
    ASSERT_EQ(VemoClientDone(), 1u);
    const int before = OpenDescriptorCount();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(VemoClientInit(static_cast<uint32_t>(i), "lifecycle-cycle"), 1u) << "cycle " << i;
        ASSERT_EQ(VemoClientDone(), 1u);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// The command line is read in a child process started with the arguments.
struct ChildCase {
    const char* name;
    std::string arguments;
    std::string extraEnvironment;
    const char* folder;  // null: no registry file
    std::string expected;
};

std::string RunComponent(const TestEnvironment& env, const ChildCase& c)
{
    const std::string output = (env.root() / "child.out").string();
    const std::string command = env.shellAssignments() + " " + c.extraEnvironment + " '" LIFECYCLE_COMPONENT "' " +
                                c.arguments + " > '" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return "status=" + std::to_string(status) + " " + text.str();
}

TEST_F(Lifecycle, ServerNameFromTheCommandLineAndTransportSearch)
{
    const std::string ldPath = std::string("LD_LIBRARY_PATH='") + VEMO_IPC_LIBRARY_DIR + "'";
    const std::string tooLongFolder(300, 'f');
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
        env.setFolder(c.folder);
        EXPECT_EQ(RunComponent(env, c), "status=0 " + c.expected + "\n");
    }
}

}  // namespace
}  // namespace vemo
