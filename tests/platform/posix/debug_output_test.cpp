// The POSIX debugger channel: a datagram socket that a developer tool hands
// down and names in VEMO_DEBUG_FD. Whatever the variable says, the host is
// never blocked, signalled or written to anywhere else. Each case runs in a
// child process of its own, whose first line reads the variable afresh.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vemo::platform {
namespace {

// Runs body in a child with VEMO_DEBUG_FD set to value; true when the child
// wrote its lines and ended normally within a few seconds.
template <typename Body>
bool InChild(const std::string& value, Body&& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VEMO_DEBUG_FD", value.c_str(), 1);
        body();
        ::_exit(0);
    }
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

std::string Waiting(int fd)
{
    char text[512];
    const ssize_t got = ::recv(fd, text, sizeof text, MSG_DONTWAIT);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
}

TEST(PosixDebugOutput, LinesGoToTheHandedDownSocketOnly)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, ends), 0);
    const std::string writer = std::to_string(ends[1]);
    EXPECT_TRUE(InChild(writer, [] {
        DebugOutput("VemoClient: one\n");
        DebugOutput("VemoClient: two\n");
    }));
    EXPECT_EQ(Waiting(ends[0]), "VemoClient: one\n");
    EXPECT_EQ(Waiting(ends[0]), "VemoClient: two\n");

    // Not a number of an open channel: nothing anywhere, and no harm.
    for (const std::string& value : {std::string(""), std::string("x"), writer + "x", std::string("-1"),
                                     std::string("+") + writer, std::string("99999999999"), std::string("0"),
                                     std::string("1"), std::string("2")}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(InChild(value, [] { DebugOutput("VemoClient: not shown\n"); }));
    }
    EXPECT_EQ(Waiting(ends[0]), "");
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(PosixDebugOutput, OtherDescriptorsAreNoChannel)
{
    // A pipe, and a datagram socket connected to a named one, as a system
    // logger's is: neither is written to.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_TRUE(InChild(std::to_string(pipeEnds[1]), [] { DebugOutput("VemoClient: not shown\n"); }));
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    char byte;
    EXPECT_EQ(::read(pipeEnds[0], &byte, 1), -1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    const std::string path = ::testing::TempDir() + "vemo-log-" + std::to_string(::getpid());
    const int logger = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    ASSERT_EQ(::bind(logger, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int client = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(InChild(std::to_string(client), [] { DebugOutput("VemoClient: not shown\n"); }));
    EXPECT_EQ(Waiting(logger), "");
    ::close(client);
    ::close(logger);
    ::unlink(path.c_str());
}

TEST(PosixDebugOutput, AFullOrClosedChannelDropsTheLine)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, ends), 0);
    // Nobody reads: the queue fills, and the writer goes on regardless.
    EXPECT_TRUE(InChild(std::to_string(ends[1]), [] {
        for (int i = 0; i < 10000; ++i) DebugOutput("VemoClient: a line nobody reads, over and over again\n");
    }));
    // The reader gone: no SIGPIPE ends the host.
    ::close(ends[0]);
    EXPECT_TRUE(InChild(std::to_string(ends[1]), [] {
        ::signal(SIGPIPE, SIG_DFL);
        DebugOutput("VemoClient: to nobody\n");
    }));
    ::close(ends[1]);
}

}  // namespace
}  // namespace vemo::platform
