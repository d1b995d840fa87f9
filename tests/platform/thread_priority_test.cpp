// Raising the worker's priority, as every backend does it: one step up
// where the system allows it, and raising again changes nothing.
#include "platform/platform.h"

#include "tests/platform/backend_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using vemo::platform::JoinThread;
using vemo::platform::RaiseThreadPriority;
using vemo::platform::StartThread;
using vemo::platform::ThreadHandle;

// The body takes no argument, so it talks to the test through these.
std::atomic<bool> g_releasePriorityBody{false};
std::atomic<bool> g_priorityBodyFinished{false};
std::atomic<int> g_priorityAtEnd{0};

void NotePriorityAndWait()
{
    while (!g_releasePriorityBody) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_priorityAtEnd = vemo::testing::OwnThreadPriority();
    g_priorityBodyFinished = true;
}

TEST(ThreadPriority, RaiseGoesOneStepUpOnce)
{
    g_releasePriorityBody = false;
    g_priorityBodyFinished = false;
    const ThreadHandle thread = StartThread(NotePriorityAndWait);
    ASSERT_NE(thread, 0u);
    // Raised at once: the raise may come before the thread runs.
    RaiseThreadPriority(thread);
    RaiseThreadPriority(thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_releasePriorityBody = true;
    JoinThread(thread);
    ASSERT_TRUE(g_priorityBodyFinished);
    EXPECT_EQ(g_priorityAtEnd, vemo::testing::RaisedThreadPriority())
        << "raised exactly one step, or left where the system refuses";
}

}  // namespace
