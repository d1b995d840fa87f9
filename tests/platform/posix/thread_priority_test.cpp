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

// The bodies take no argument, so they talk to the test through these.
std::atomic<bool> g_release{false};
std::atomic<bool> g_finished{false};
std::atomic<int> g_niceAtEnd{0};

int OwnNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

void NoteNiceAndWait()
{
    while (!g_release) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_niceAtEnd = OwnNice();
    g_finished = true;
}

std::atomic<pid_t> g_bodyTid{0};

void SlowBody()
{
    g_bodyTid = static_cast<pid_t>(::syscall(SYS_gettid));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_finished = true;
}

// The kernel thread is gone once its entry under /proc/self/task is.
bool ThreadGone(pid_t tid) { return !std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); }

// Whether this process may lower a thread's nice value at all.
bool MayRaise()
{
    bool allowed = false;
    std::thread probe([&allowed] {
        const int now = OwnNice();
        allowed = now > -20 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), now - 1) == 0;
    });
    probe.join();
    return allowed;
}

class ThreadRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_release = false;
        g_finished = false;
    }
};

TEST_F(ThreadRun, RaiseLowersTheThreadsNiceWhenAllowed)
{
    const ThreadHandle thread = StartThread(NoteNiceAndWait);
    ASSERT_NE(thread, 0u);
    // Raised at once: the raise may come before the thread runs.
    RaiseThreadPriority(thread);
    RaiseThreadPriority(thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_release = true;
    JoinThread(thread);
    ASSERT_TRUE(g_finished);
    const int base = ::getpriority(PRIO_PROCESS, 0);
    if (MayRaise()) {
        EXPECT_EQ(g_niceAtEnd, base > -20 ? base - 1 : -20) << "raised exactly one step";
    } else {
        EXPECT_EQ(g_niceAtEnd, base) << "a refused raise leaves the priority";
    }
}

TEST_F(ThreadRun, RaiseAfterTheBodyEndedIsHarmless)
{
    const ThreadHandle thread = StartThread(SlowBody);
    ASSERT_NE(thread, 0u);
    // Not only the body: the whole thread has ended, so nothing of it is
    // left to raise.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_finished || !ThreadGone(g_bodyTid)) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the thread never ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int before = ::getpriority(PRIO_PROCESS, 0);
    RaiseThreadPriority(thread);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
    JoinThread(thread);
}

}  // namespace
