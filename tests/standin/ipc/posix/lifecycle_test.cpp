// The descriptors that the socket transport holds: none left behind, none
// inherited by a program the host starts.
#include "ipc_test_support.h"

#include <fcntl.h>

#include <set>

namespace vemo::ipc::test {
namespace {

namespace fs = std::filesystem;

using PosixIpcLifecycle = IpcTest;

// The descriptors open now, less the one the listing itself used.
std::set<int> OpenDescriptors()
{
    std::set<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        fds.insert(std::stoi(entry.path().filename().string()));
    }
    std::erase_if(fds, [](int fd) { return ::fcntl(fd, F_GETFD) < 0; });
    return fds;
}

TEST_F(PosixIpcLifecycle, NoDescriptorLeftBehind)
{
    const Link warmUp = Connect("warm-up");
    IPC_CloseConnection(warmUp.client);
    IPC_CloseConnection(warmUp.accepted);
    IPC_ServerStop(warmUp.server);
    const auto before = OpenDescriptors();
    std::uint8_t frame[32] = {};
    for (int i = 0; i < 100; ++i) {
        const Link link = Connect("churn");
        EXPECT_EQ(IPC_ServerStart("churn"), 0u);
        EXPECT_EQ(IPC_ServerStart("bad/name"), 0u);
        EXPECT_EQ(IPC_Connect("absent", 0), 0u);
        EXPECT_EQ(IPC_Send(link.client, frame, 32, 100), 32);
        EXPECT_EQ(IPC_Recv(link.accepted, frame, 32, 100), 32);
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
    IPC_Done();
    IPC_Init();
    EXPECT_EQ(OpenDescriptors(), before);
}

// No descriptor of the transport may be inherited by a program the host
// starts.
TEST_F(PosixIpcLifecycle, EveryDescriptorIsCloseOnExec)
{
    const auto before = OpenDescriptors();
    const Link link = Connect("exec");
    EXPECT_EQ(IPC_ServerWaitForConnection(link.server, 0), 0u);
    int added = 0;
    for (const int fd : OpenDescriptors()) {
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
