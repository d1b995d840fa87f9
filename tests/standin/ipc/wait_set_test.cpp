// The wait set: one thread waiting on many connections. A connection is
// reported once when bytes arrive or it closes, stays quiet until armed
// again, and loses none of its bytes to the waiting.
#include "standin/ipc/wait_set_api.h"

#include "ipc_test_support.h"

#include <algorithm>
#include <thread>

namespace vemo::ipc::test {
namespace {

using namespace std::chrono_literals;

class WaitSetTest : public IpcTest {
protected:
    void SetUp() override
    {
        IpcTest::SetUp();
        set_ = IPC_WaitSetCreate();
        ASSERT_NE(set_, 0u);
    }

    void TearDown() override
    {
        IPC_WaitSetDestroy(set_);
        IpcTest::TearDown();
    }

    // The handles one wait reports, in order.
    std::vector<std::uint32_t> Ready(std::uint32_t timeoutMs)
    {
        std::uint32_t ready[16] = {};
        const std::int32_t count = IPC_WaitSetWait(set_, ready, 16, timeoutMs);
        EXPECT_GE(count, 0);
        std::vector<std::uint32_t> handles(ready, ready + std::max(count, 0));
        std::sort(handles.begin(), handles.end());
        return handles;
    }

    std::uint32_t set_ = 0;
};

TEST_F(WaitSetTest, ReportsAConnectionOnceItsBytesArriveAndLosesNoneOfThem)
{
    const Link quiet = Connect("quiet");
    const Link busy = Connect("busy");
    ASSERT_EQ(IPC_WaitSetAdd(set_, quiet.accepted), 1u);
    ASSERT_EQ(IPC_WaitSetAdd(set_, busy.accepted), 1u);
    EXPECT_TRUE(Ready(100).empty());

    const std::uint8_t sent[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(IPC_Send(busy.client, sent, 5, 1000), 5);
    EXPECT_EQ(Ready(2000), std::vector<std::uint32_t>{busy.accepted});
    // Disarmed: more bytes bring no second report until it is armed again.
    ASSERT_EQ(IPC_Send(busy.client, sent, 5, 1000), 5);
    EXPECT_TRUE(Ready(100).empty());
    std::uint8_t received[10] = {};
    ASSERT_EQ(IPC_Recv(busy.accepted, received, 10, 1000), 10);
    EXPECT_TRUE(std::equal(sent, sent + 5, received));
    EXPECT_TRUE(std::equal(sent, sent + 5, received + 5));

    // Armed again with nothing waiting, and a receive that does not wait
    // for the report still gets every byte.
    ASSERT_EQ(IPC_WaitSetAdd(set_, busy.accepted), 1u);
    EXPECT_TRUE(Ready(100).empty());
    ASSERT_EQ(IPC_Send(busy.client, sent, 3, 1000), 3);
    ASSERT_EQ(IPC_Recv(busy.accepted, received, 3, 1000), 3);
    EXPECT_TRUE(std::equal(sent, sent + 3, received));
    CloseLink(quiet);
    CloseLink(busy);
}

TEST_F(WaitSetTest, ReportsAPeerThatHangsUpAndForgetsRemovedConnections)
{
    const Link leaving = Connect("leaving");
    const Link removed = Connect("removed");
    ASSERT_EQ(IPC_WaitSetAdd(set_, leaving.accepted), 1u);
    ASSERT_EQ(IPC_WaitSetAdd(set_, removed.accepted), 1u);
    ASSERT_EQ(IPC_WaitSetRemove(set_, removed.accepted), 1u);
    EXPECT_EQ(IPC_WaitSetRemove(set_, removed.accepted), 0u);

    const std::uint8_t byte = 9;
    ASSERT_EQ(IPC_Send(removed.client, &byte, 1, 1000), 1);
    IPC_CloseConnection(leaving.client);
    EXPECT_EQ(Ready(2000), std::vector<std::uint32_t>{leaving.accepted});
    std::uint8_t received = 0;
    EXPECT_EQ(IPC_Recv(leaving.accepted, &received, 1, 1000), -1);
    // The removed one's byte is still there to read.
    EXPECT_EQ(IPC_Recv(removed.accepted, &received, 1, 1000), 1);
    EXPECT_EQ(received, byte);
    CloseLink(leaving);
    CloseLink(removed);
}

TEST_F(WaitSetTest, WakeEndsAWaitAndADestroyedSetRefusesEverything)
{
    std::thread waker([this] {
        std::this_thread::sleep_for(100ms);
        IPC_WaitSetWake(set_);
    });
    const auto start = Clock::now();
    std::uint32_t ready[4] = {};
    EXPECT_EQ(IPC_WaitSetWait(set_, ready, 4, IPC_WAIT_FOREVER), 0);
    EXPECT_LT(MsSince(start), 5000);
    waker.join();

    const Link link = Connect("link");
    EXPECT_EQ(IPC_WaitSetAdd(set_, 0xABCDEFu), 0u);
    EXPECT_EQ(IPC_WaitSetWait(set_, nullptr, 4, 0), -1);
    ASSERT_EQ(IPC_WaitSetDestroy(set_), 1u);
    EXPECT_EQ(IPC_WaitSetWait(set_, ready, 4, 0), -1);
    EXPECT_EQ(IPC_WaitSetAdd(set_, link.accepted), 0u);
    EXPECT_EQ(IPC_WaitSetDestroy(set_), 0u);
    CloseLink(link);
}

}  // namespace
}  // namespace vemo::ipc::test
