/*
 * Holds a new thread in a loop until its priority has been raised from outside, then lets it read
 * its own priority and end. The join comes before the check, so the value is final.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using vemo::platform::JoinThread;
using vemo::platform::RaiseThreadPriority;
using vemo::platform::StartThread;
using vemo::platform::ThreadHandle;

std::atomic<bool> g_release{false};
// The start value is no real priority, so a thread that never reported cannot pass.
std::atomic<int> g_priorityAtEnd{THREAD_PRIORITY_ERROR_RETURN};

void NotePriorityAndWait()
{
    while (!g_release) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_priorityAtEnd = GetThreadPriority(GetCurrentThread());
}

TEST(WindowsThreadPriority, RaiseSetsAboveNormal)
{
    g_release = false;
    const ThreadHandle thread = StartThread(NotePriorityAndWait);
    ASSERT_NE(thread, 0u);
    RaiseThreadPriority(thread);
    g_release = true;
    JoinThread(thread);
    EXPECT_EQ(g_priorityAtEnd, THREAD_PRIORITY_ABOVE_NORMAL);
}

}  // namespace
