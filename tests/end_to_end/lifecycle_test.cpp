#include "transport/ipc_api.h"
#include "vemo_client.h"

#include "platform/platform.h"
#include "tests/support/named_mutex_probe.h"
#include "tests/support/test_environment.h"

#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <cstdio>
#include <string>

namespace vemo {
namespace {

using testing::OpenDescriptorCount;
using testing::TestEnvironment;

// Through the transport the library loads, by its path: the test program
// imports no transport of its own.
bool ServerAnswers(const char* name)
{
    const platform::ModuleHandle ipc = platform::LoadModule(VEMO_TEST_IPC_LIBRARY);
    const auto init = reinterpret_cast<IPC_VoidFn>(platform::FindFunction(ipc, "IPC_Init"));
    const auto done = reinterpret_cast<IPC_VoidFn>(platform::FindFunction(ipc, "IPC_Done"));
    const auto connect = reinterpret_cast<IPC_ConnectFn>(platform::FindFunction(ipc, "IPC_Connect"));
    const auto close = reinterpret_cast<IPC_HandleFn>(platform::FindFunction(ipc, "IPC_CloseConnection"));
    if (init == nullptr || done == nullptr || connect == nullptr || close == nullptr) {
        ADD_FAILURE() << "transport not loaded from " << VEMO_TEST_IPC_LIBRARY;
        platform::FreeModule(ipc);
        return false;
    }
    init();
    const std::uint32_t connection = connect(name, 200);
    // 0 means that no connection was made, so there is nothing to close, but IPC_Done and the
    // unload still have to follow.
    if (connection != 0) close(connection);
    done();
    platform::FreeModule(ipc);
    return connection != 0;
}

// Not reset between the two cycles of the test that uses them, hence one end after the first and
// two after the second.
std::atomic<int> g_threadStarts{0};
std::atomic<int> g_threadEnds{0};

uint32_t VEMO_CALL OnThreadStart(uint32_t, const void*) { return ++g_threadStarts; }
uint32_t VEMO_CALL OnThreadEnd(uint32_t, const void*) { return ++g_threadEnds; }

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_threadStarts = 0;
        g_threadEnds = 0;
    }
    // Registrations outlive done: a test that made some leaves none behind.
    void TearDown() override
    {
        VemoClientRegisterClientCallback(9, nullptr);
        VemoClientRegisterClientCallback(10, nullptr);
    }

    TestEnvironment env{VEMO_IPC_LIBRARY_DIR};
};

TEST_F(Lifecycle, InitStartsTheServerAndDoneRemovesIt)
{
    EXPECT_EQ(VemoClientIsComponentWorksWithVemo(), 0u);
    ASSERT_EQ(VemoClientInit(7, "lifecycle-one"), 1u);
    EXPECT_TRUE(ServerAnswers("lifecycle-one"));
    EXPECT_TRUE(testing::NamedMutexExists("ZULVEMOC_MTX_CON_lifecycle-one"));
    // Filled with x, so the empty string expected below must have been written by the library.
    char task[256];
    std::memset(task, 'x', sizeof task);
    VemoClientGetTaskName(task);
    EXPECT_STREQ(task, "");
    VemoClientGetTaskName(nullptr);
    EXPECT_EQ(VemoClientIsComponentWorksWithVemo(), 0u);

    EXPECT_EQ(VemoClientDone(), 1u);
    EXPECT_FALSE(ServerAnswers("lifecycle-one"));
    EXPECT_FALSE(testing::NamedMutexExists("ZULVEMOC_MTX_CON_lifecycle-one"));
}

TEST_F(Lifecycle, CallbacksRegisteredBeforeInitSeeTheWorkerStartAndEnd)
{
    EXPECT_EQ(VemoClientRegisterClientCallback(0, OnThreadStart), 0u);
    EXPECT_EQ(VemoClientRegisterClientCallback(12, OnThreadStart), 0u);
    ASSERT_EQ(VemoClientRegisterClientCallback(9, OnThreadStart), 1u);
    ASSERT_EQ(VemoClientRegisterClientCallback(10, OnThreadEnd), 1u);
    ASSERT_EQ(VemoClientInit(1, "lifecycle-callbacks"), 1u);
    EXPECT_EQ(VemoClientDone(), 1u);
    // Read without waiting: VemoClientDone must not return before the worker's end callback has
    // run.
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
    // The folder is good again from here on, so the next refusal is due to the earlier failed
    // start alone.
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
    // Refused although the name is short enough, because the failed start before it has not been
    // ended by VemoClientDone.
    EXPECT_EQ(VemoClientInit(1, "lifecycle-after"), 0u);
    EXPECT_EQ(VemoClientDone(), 1u);
    EXPECT_EQ(VemoClientInit(1, "bad/name"), 0u);  // the transport refuses it
    EXPECT_EQ(VemoClientDone(), 1u);
    EXPECT_FALSE(ServerAnswers("lifecycle-after"));
}

TEST_F(Lifecycle, RepeatedCyclesLeakNoDescriptor)
{
    // One cycle runs before the count is taken, so that anything opened once and kept for the life
    // of the process is not mistaken for a leak.
    ASSERT_EQ(VemoClientInit(1, "lifecycle-cycle"), 1u);
    ASSERT_EQ(VemoClientDone(), 1u);
    const int before = OpenDescriptorCount();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(VemoClientInit(static_cast<uint32_t>(i), "lifecycle-cycle"), 1u) << "cycle " << i;
        ASSERT_EQ(VemoClientDone(), 1u);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
}  // namespace vemo
