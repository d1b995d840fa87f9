#include "platform/platform.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using vemo::platform::JoinThread;
using vemo::platform::RaiseThreadPriority;
using vemo::platform::StartThread;
using vemo::platform::ThreadHandle;

// The body takes no argument, so it talks to the test through these.
std::atomic<bool> g_endedBodyFinished{false};
std::atomic<pid_t> g_bodyTid{0};

void NoteThreadAndSleep()
{
    g_bodyTid = static_cast<pid_t>(::syscall(SYS_gettid));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_endedBodyFinished = true;
}

// The kernel thread is gone once its entry under /proc/self/task is.
bool ThreadGone(pid_t tid) { return !std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); }

// The thread's nice is the kernel thread's: once that is gone, nothing of
// it is left to raise, and the process's own nice stays.
TEST(PosixThreadPriority, RaiseAfterTheBodyEndedIsHarmless)
{
    g_endedBodyFinished = false;
    const ThreadHandle thread = StartThread(NoteThreadAndSleep);
    ASSERT_NE(thread, 0u);
    // Not only the body: the whole thread has ended, so nothing of it is
    // left to raise.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_endedBodyFinished || !ThreadGone(g_bodyTid)) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the thread never ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int before = ::getpriority(PRIO_PROCESS, 0);
    RaiseThreadPriority(thread);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
    JoinThread(thread);
}

}  // namespace
