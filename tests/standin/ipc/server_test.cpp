// Servers and connecting to them: names, stopping and starting again,
// waits and their wake-ups.
#include "ipc_test_support.h"

#include <atomic>
#include <thread>

namespace vemo::ipc::test {
namespace {

using IpcServer = IpcTest;

TEST_F(IpcServer, StopFreesTheNameAndTheHandle)
{
    const std::uint32_t server = IPC_ServerStart("svc");
    ASSERT_NE(server, 0u);
    EXPECT_EQ(IPC_ServerStop(server), 1u);
    EXPECT_EQ(IPC_ServerStop(server), 0u);
    // With a timeout of 0 this is a single try, and the stopped server must not answer it.
    EXPECT_EQ(IPC_Connect("svc", 0), 0u);
    const std::uint32_t again = IPC_ServerStart("svc");
    EXPECT_NE(again, 0u);
    // A new handle, so that the old one cannot come to mean the new server.
    EXPECT_NE(again, server);
    EXPECT_NE(IPC_Connect("svc", 1000), 0u);
}

// The second start comes from the same process. It must fail without leaving a connection in the
// first server's queue.
TEST_F(IpcServer, NameServedHereIsRefusedWithoutDisturbingTheServer)
{
    const std::uint32_t server = IPC_ServerStart("taken");
    ASSERT_NE(server, 0u);
    EXPECT_EQ(IPC_ServerStart("taken"), 0u);
    // No probe reached the live server as a client.
    EXPECT_EQ(IPC_ServerWaitForConnection(server, 50), 0u);
    // And it still serves.
    const std::uint32_t client = IPC_Connect("taken", 1000);
    ASSERT_NE(client, 0u);
    EXPECT_NE(IPC_ServerWaitForConnection(server, 1000), 0u);
}

TEST_F(IpcServer, WaitEndsAtItsTimeout)
{
    const std::uint32_t server = IPC_ServerStart("quiet");
    ASSERT_NE(server, 0u);
    auto start = Clock::now();
    EXPECT_EQ(IPC_ServerWaitForConnection(server, 80), 0u);
    // Slightly under the 80 ms asked for, since MsSince cuts off fractions and clocks have limited
    // resolution.
    EXPECT_GE(MsSince(start), 75);
    EXPECT_LT(MsSince(start), 1000);
    start = Clock::now();
    // A timeout of 0 only looks at the queue and returns.
    EXPECT_EQ(IPC_ServerWaitForConnection(server, 0), 0u);
    EXPECT_LT(MsSince(start), 50);

    // A client already queued is taken even without a wait.
    const std::uint32_t client = IPC_Connect("quiet", 1000);
    ASSERT_NE(client, 0u);
    EXPECT_NE(IPC_ServerWaitForConnection(server, 0), 0u);
}

TEST_F(IpcServer, StopWakesWaiterAtOnce)
{
    const std::uint32_t server = IPC_ServerStart("wake");
    ASSERT_NE(server, 0u);
    // Starts at 1, so the 0 checked below must have been written by the waiter.
    std::uint32_t result = 1;
    std::atomic<bool> calling{false};
    Clock::time_point woke;
    std::thread waiter([&] {
        calling = true;
        result = IPC_ServerWaitForConnection(server, 5000);
        woke = Clock::now();
    });
    AwaitFlag(calling);
    // Time to get into its wait; it is in the call whatever the machine does.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto stopped = Clock::now();
    EXPECT_EQ(IPC_ServerStop(server), 1u);
    // result and woke are plain variables of the other thread, so they are read only after the
    // join.
    waiter.join();
    EXPECT_EQ(result, 0u);
    // Still waiting when the stop came, and woken by it.
    EXPECT_GE(woke, stopped);
    // A wait that ran to its 5000 ms timeout would end far beyond this limit.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(woke - stopped).count(), 500);
    const auto start = Clock::now();
    // The handle is gone, so the call returns at once and does not use up its 1000 ms.
    EXPECT_EQ(IPC_ServerWaitForConnection(server, 1000), 0u);
    EXPECT_LT(MsSince(start), 50);
}

TEST_F(IpcServer, ConnectWaitsForServerThatComesLater)
{
    std::uint32_t server = 0;
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server = IPC_ServerStart("later");
    });
    const auto start = Clock::now();
    // Called while nothing serves the name yet: one failed try must not end it as long as time is
    // left.
    const std::uint32_t client = IPC_Connect("later", 3000);
    const long long took = MsSince(start);
    starter.join();
    ASSERT_NE(server, 0u);
    ASSERT_NE(client, 0u);
    // Less than the starter's 100 ms, because that thread may have begun its sleep before start
    // was taken.
    EXPECT_GE(took, 90);
    // Half of the 3000 ms timeout, so the client must notice the new server soon and not just at
    // the end.
    EXPECT_LT(took, 1500);
    const std::uint32_t accepted = IPC_ServerWaitForConnection(server, 1000);
    ASSERT_NE(accepted, 0u);
    std::uint8_t byte = 7;
    EXPECT_EQ(IPC_Send(accepted, &byte, 1, 1000), 1);
    // Cleared so that the 7 must have come through the connection.
    byte = 0;
    EXPECT_EQ(IPC_Recv(client, &byte, 1, 1000), 1);
    EXPECT_EQ(byte, 7);
}

TEST_F(IpcServer, ConnectGivesUpAtItsTimeout)
{
    auto start = Clock::now();
    EXPECT_EQ(IPC_Connect("absent", 100), 0u);
    // The full wait is expected here, as the name is valid and a server could still appear.
    EXPECT_GE(MsSince(start), 95);
    EXPECT_LT(MsSince(start), 1000);
    start = Clock::now();
    EXPECT_EQ(IPC_Connect("absent", 0), 0u);
    EXPECT_LT(MsSince(start), 50);
}

// A name is the last part of a server's address and nothing else.
TEST_F(IpcServer, RefusedNames)
{
    // Backslashes are refused on each system, although POSIX would allow them in a file name.
    const char* refused[] = {nullptr, "", ".", "..", "a/b", "/tmp/abs", "../escape", "a\\b", "..\\up"};
    for (const char* name : refused) {
        SCOPED_TRACE(name == nullptr ? "(null)" : name);
        EXPECT_EQ(IPC_ServerStart(name), 0u);
        const auto start = Clock::now();
        EXPECT_EQ(IPC_Connect(name, 2000), 0u);
        // Refused for the name itself, so the 2000 ms timeout must not be waited out.
        EXPECT_LT(MsSince(start), 100);
    }
    // Dots are refused only as the whole name or as part of a path; inside a name they are fine,
    // as are spaces.
    for (const char* name : {".x", "..x", "a.b", "zulvemo_ipc", "with space"}) {
        SCOPED_TRACE(name);
        const std::uint32_t server = IPC_ServerStart(name);
        EXPECT_NE(server, 0u);
        EXPECT_NE(IPC_Connect(name, 100), 0u);
    }
}

// Each namespace has its own servers: tests and tool sessions that set one
// apart never meet.
TEST_F(IpcServer, NamespacesKeepServersApart)
{
    const std::uint32_t here = IPC_ServerStart("apart");
    ASSERT_NE(here, 0u);
    const std::string other = dir_ + "/other";
    ASSERT_TRUE(std::filesystem::create_directory(other));
    // On POSIX the socket directory must be private to its user, or the start below would be
    // refused. Lying inside dir_, it is removed along with it.
    std::filesystem::permissions(other, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    SetEnvironment("VEMO_IPC_DIR", other.c_str());
    // The name is served, but in the first namespace, so a single try from this one must fail.
    EXPECT_EQ(IPC_Connect("apart", 0), 0u);
    // The same name can be started a second time because the namespace differs.
    const std::uint32_t there = IPC_ServerStart("apart");
    EXPECT_NE(there, 0u);
    const std::uint32_t client = IPC_Connect("apart", 1000);
    ASSERT_NE(client, 0u);
    // The first server's handle still works after the variable has changed; its wait runs out
    // because the client went to the other server.
    EXPECT_EQ(IPC_ServerWaitForConnection(here, 50), 0u);
    EXPECT_NE(IPC_ServerWaitForConnection(there, 1000), 0u);
    SetEnvironment("VEMO_IPC_DIR", dir_.c_str());
}

}  // namespace
}  // namespace vemo::ipc::test
