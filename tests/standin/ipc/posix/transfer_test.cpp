// Sending on a socket whose peer is gone: the host must never see SIGPIPE.
#include "ipc_test_support.h"

#include <csignal>

namespace vemo::ipc::test {
namespace {

using PosixIpcTransfer = IpcTest;

TEST_F(PosixIpcTransfer, SendingToClosedPeerRaisesNoSigpipe)
{
    // The default action would end this process.
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGPIPE, &dflt, &old), 0);

    // Nothing is read first, so the send itself meets the closed peer.
    const Link link = Connect("sigpipe");
    ASSERT_EQ(IPC_CloseConnection(link.client), 1u);
    const auto big = Pattern(1u << 20, 10);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(IPC_Send(link.accepted, big.data(), static_cast<std::uint32_t>(big.size()), 200), -1);
    }
    ::sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
}  // namespace vemo::ipc::test
