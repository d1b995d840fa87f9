// The transport as a whole: its exports, its handles, the count of its users
// and the descriptors it holds.
#include "ipc_test_support.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <set>
#include <thread>

namespace vemo::ipc::test {
namespace {

namespace fs = std::filesystem;

using IpcLifecycle = IpcTest;

// Both libraries are checked against this one list, so an export added to the transport needs its
// name here and a new count in the test's name.
const char* const kAllNames[] = {
    "IPC_GetVersion", "IPC_Init", "IPC_Done", "IPC_ServerStart", "IPC_ServerStop",
    "IPC_ServerWaitForConnection", "IPC_Connect", "IPC_CloseConnection", "IPC_Recv", "IPC_Send",
    "IPC_ServerDgStart", "IPC_ServerDgStop", "IPC_DgRecv", "IPC_DgSend", "IPC_SetEvents",
    "IPC_GetEvents", "IPC_ResetEvents"};

// The descriptors open now, less the one the listing itself used.
std::set<int> OpenDescriptors()
{
    std::set<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        fds.insert(std::stoi(entry.path().filename().string()));
    }
    // The listing includes the descriptor it reads the directory through. That one is closed once
    // the loop ends, so fcntl fails on it and it drops out.
    std::erase_if(fds, [](int fd) { return ::fcntl(fd, F_GETFD) < 0; });
    return fds;
}

TEST(IpcExports, AllSeventeenAndTheVariantWithoutDgSend)
{
    void* full = ::dlopen(VEMO_TEST_IPC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(full, nullptr) << ::dlerror();
    for (const char* name : kAllNames) {
        EXPECT_NE(::dlsym(full, name), nullptr) << name;
    }
    const auto version = reinterpret_cast<IPC_VoidFn>(::dlsym(full, "IPC_GetVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(version(), 0u);
    // These seven are exported but do nothing: called without arguments, each answers 0.
    for (const char* name : {"IPC_ServerDgStart", "IPC_ServerDgStop", "IPC_DgRecv", "IPC_DgSend",
                             "IPC_SetEvents", "IPC_GetEvents", "IPC_ResetEvents"}) {
        const auto unused = reinterpret_cast<IPC_VoidFn>(::dlsym(full, name));
        ASSERT_NE(unused, nullptr) << name;
        EXPECT_EQ(unused(), 0u) << name;
    }
    // Nothing of the inside leaves the library.
    EXPECT_EQ(::dlsym(full, "_ZN4vemo3ipc7HandlesEv"), nullptr);
    ::dlclose(full);

    void* lacking = ::dlopen(VEMO_TEST_IPC_MISSING_DGSEND_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lacking, nullptr) << ::dlerror();
    for (const char* name : kAllNames) {
        // Compares two conditions: the name is absent exactly when it is IPC_DgSend, so any other
        // missing export fails as well.
        EXPECT_EQ(::dlsym(lacking, name) == nullptr, std::string(name) == "IPC_DgSend") << name;
    }
    ::dlclose(lacking);
}

TEST_F(IpcLifecycle, HandlesAvoidNoneValuesAndAreNotReusedAtOnce)
{
    // Kept over all 50 rounds, 150 handles in total. Each round closes its handles before the next
    // begins, so one given out again straight after its release fails the insert.
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 50; ++i) {
        const Link link = Connect("cycle");
        for (const std::uint32_t handle : {link.server, link.client, link.accepted}) {
            EXPECT_NE(handle, 0u);
            EXPECT_NE(handle, 0xFFFFFFFEu);
            EXPECT_NE(handle, 0xFFFFFFFFu);
            EXPECT_TRUE(seen.insert(handle).second) << "handle " << handle << " given out twice";
        }
        EXPECT_EQ(IPC_CloseConnection(link.client), 1u);
        EXPECT_EQ(IPC_CloseConnection(link.accepted), 1u);
        EXPECT_EQ(IPC_ServerStop(link.server), 1u);
    }
}

TEST_F(IpcLifecycle, LastDoneStopsServersAndClosesConnections)
{
    // The fixture counts as the first user; this is a second one.
    IPC_Init();
    const Link link = Connect("counted");
    // The count goes from two to one here, so the link made before must still carry data.
    IPC_Done();
    std::uint8_t byte = 1;
    EXPECT_EQ(IPC_Send(link.client, &byte, 1, 100), 1);
    EXPECT_EQ(IPC_Recv(link.accepted, &byte, 1, 100), 1);

    // Starts at 1 so that the 0 expected below must come from the call.
    std::uint32_t waited = 1;
    std::thread waiter([&] { waited = IPC_ServerWaitForConnection(link.server, 5000); });
    // Gives the waiter time to enter its wait, so that the last IPC_Done has a blocked call to
    // wake. The 500 ms limit below is far under the 5000 ms timeout, so the wait cannot have ended
    // by running out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    IPC_Done();
    waiter.join();
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(waited, 0u);
    EXPECT_EQ(IPC_Recv(link.accepted, &byte, 1, 100), -1);
    EXPECT_EQ(IPC_Send(link.client, &byte, 1, 100), -1);
    // Asks about the path itself without following a link, so even a dangling link left there
    // would fail the check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(PathOf("counted"))));

    // An unmatched IPC_Done changes nothing; calls work without IPC_Init.
    IPC_Done();
    // The name is free again after the last IPC_Done, and the server outlives the IPC_Done below
    // because the count is already zero.
    const std::uint32_t server = IPC_ServerStart("counted");
    EXPECT_NE(server, 0u);
    IPC_Done();
    EXPECT_NE(IPC_Connect("counted", 100), 0u);
    // Balances the fixture's IPC_Done.
    IPC_Init();
}

TEST_F(IpcLifecycle, NoDescriptorLeftBehind)
{
    // One full round before the first listing, so that anything opened once and then kept belongs
    // to the baseline and is not taken for a leak.
    const Link warmUp = Connect("warm-up");
    IPC_CloseConnection(warmUp.client);
    IPC_CloseConnection(warmUp.accepted);
    IPC_ServerStop(warmUp.server);
    const auto before = OpenDescriptors();
    std::uint8_t frame[32] = {};
    for (int i = 0; i < 100; ++i) {
        const Link link = Connect("churn");
        // Three calls that fail, for a name in use, a bad name and an absent server: the ways out
        // on failure must give back their descriptors too.
        EXPECT_EQ(IPC_ServerStart("churn"), 0u);
        EXPECT_EQ(IPC_ServerStart("bad/name"), 0u);
        EXPECT_EQ(IPC_Connect("absent", 0), 0u);
        EXPECT_EQ(IPC_Send(link.client, frame, 32, 100), 32);
        EXPECT_EQ(IPC_Recv(link.accepted, frame, 32, 100), 32);
        // With nothing to read in the given time the answer is -2; once the other end is closed,
        // below, it is -1.
        EXPECT_EQ(IPC_Recv(link.accepted, frame, 32, 0), -2);
        EXPECT_EQ(IPC_ServerWaitForConnection(link.server, 0), 0u);
        IPC_CloseConnection(link.client);
        EXPECT_EQ(IPC_Recv(link.accepted, frame, 32, 100), -1);
        IPC_CloseConnection(link.accepted);
        IPC_ServerStop(link.server);
    }
    // A connection still queued on a server that stops goes with it.
    const std::uint32_t server = IPC_ServerStart("queued");
    EXPECT_NE(IPC_Connect("queued", 100), 0u);
    IPC_ServerStop(server);
    // The client end of the queued connection was never closed by its handle. Dropping the count
    // to zero closes it, and IPC_Init then restores the user the fixture counts on.
    IPC_Done();
    IPC_Init();
    EXPECT_EQ(OpenDescriptors(), before);
}

// No descriptor of the transport may be inherited by a program the host
// starts.
TEST_F(IpcLifecycle, EveryDescriptorIsCloseOnExec)
{
    const auto before = OpenDescriptors();
    const Link link = Connect("exec");
    EXPECT_EQ(IPC_ServerWaitForConnection(link.server, 0), 0u);
    int added = 0;
    for (const int fd : OpenDescriptors()) {
        // Descriptors that were open before belong to the test program, and their flags say
        // nothing about the transport.
        if (before.count(fd) != 0) {
            continue;
        }
        const int flags = ::fcntl(fd, F_GETFD);
        ++added;
        EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    // The listening socket, its wake pipe and two connection ends.
    EXPECT_EQ(added, 5);
}

}  // namespace
}  // namespace vemo::ipc::test
