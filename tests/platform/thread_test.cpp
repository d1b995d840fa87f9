#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using vemo::platform::JoinThread;
using vemo::platform::StartThread;
using vemo::platform::ThreadHandle;

// The bodies take no argument, so they talk to the test through this.
std::atomic<bool> g_finished{false};

void SlowBody()
{
    // The delay exposes a join that returns early, as the flag would still be false when checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_finished = true;
}

void ThrowingBody() { throw 1; }

TEST(Thread, JoinWaitsForTheBodyToEnd)
{
    g_finished = false;
    const ThreadHandle thread = StartThread(SlowBody);
    ASSERT_NE(thread, 0u);
    JoinThread(thread);
    EXPECT_TRUE(g_finished);
}

TEST(Thread, ExceptionInTheBodyDoesNotEndTheProcess)
{
    const ThreadHandle thread = StartThread(ThrowingBody);
    ASSERT_NE(thread, 0u);
    // An exception escaping a thread normally ends the process, so getting past this join is the
    // check.
    JoinThread(thread);
}

TEST(Thread, NoBodyIsRefusedAndNoHandleIsIgnored)
{
    EXPECT_EQ(StartThread(nullptr), 0u);
    vemo::platform::RaiseThreadPriority(0);
    JoinThread(0);
}

}  // namespace
