// Starting, waiting for and ending another program, as the developer tools
// do, on every system.
#include "standin/platform/child_process.h"
#include "tests/standin/platform/child_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace vemo::platform::testing {
namespace {

using namespace std::chrono_literals;

// Runs ChildProcess against a small helper program whose first argument picks what it does, so
// each result can be judged from outside. StartHelper covers the plain cases; the capture test
// calls Start itself because it also passes a sink. The order is start, a successful WaitFor, then
// Exit. A failed start gives null, and since this function returns a value it can only note that
// with EXPECT, so callers must check for null before they use the child.
std::unique_ptr<ChildProcess> StartHelper(const std::vector<std::string>& arguments)
{
    std::string error;
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(CHILD_PROCESS_HELPER, arguments, error);
    EXPECT_NE(child, nullptr) << error;
    return child;
}

TEST(ChildProcess, TellsTheExitStatus)
{
    for (const char* status : {"0", "1", "42"}) {
        SCOPED_TRACE(status);
        std::unique_ptr<ChildProcess> child = StartHelper({"exit", status});
        ASSERT_NE(child, nullptr);
        EXPECT_GT(child->Id(), 0);
        ASSERT_TRUE(child->WaitFor(30s));
        EXPECT_FALSE(child->Exit().signalled);
        EXPECT_EQ(child->Exit().code, std::atoi(status));
    }
}

TEST(ChildProcess, ArgumentsArriveAsGiven)
{
    std::vector<std::string> arguments{"arguments"};
    // The helper compares what follows its mode word with the same nine strings, so an empty
    // argument that got lost would leave eight and fail too.
    for (const std::string& argument : TrickyArguments()) arguments.push_back(argument);
    std::unique_ptr<ChildProcess> child = StartHelper(arguments);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->WaitFor(30s));
    EXPECT_EQ(child->Exit().code, 0) << "3: the helper saw other arguments";
}

TEST(ChildProcess, WaitEndsAtItsTimeoutAndTerminateEndsTheChild)
{
    std::unique_ptr<ChildProcess> child = StartHelper({"sleep"});
    ASSERT_NE(child, nullptr);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(child->WaitFor(200ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    child->Terminate();
    // The limit of 30 seconds is shorter than the helper's sleep of a minute, so a Terminate that
    // did nothing fails here. Left alone the helper would return 0, which is why a signal or a
    // nonzero code proves that it was ended.
    ASSERT_TRUE(child->WaitFor(30s));
    const ChildExit exit = child->Exit();
    EXPECT_TRUE(exit.signalled || exit.code != 0) << "it did not end by itself";
}

TEST(ChildProcess, CapturedOutputReachesTheSinkWhole)
{
    // Both streams, in the order written, and all of it once the child
    // object is gone, even what the child wrote just before it ended.
    std::mutex mutex;
    // The sink refers to this string and to the mutex. Both are declared before the child, so they
    // outlive it even when an assertion leaves the test early.
    std::string captured;
    std::string error;
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(
        CHILD_PROCESS_HELPER, {"write"}, error, ChildOutput::kInherit, [&](const char* data, std::size_t size) {
            std::lock_guard<std::mutex> lock(mutex);
            captured.append(data, size);
        });
    ASSERT_NE(child, nullptr) << error;
    ASSERT_TRUE(child->WaitFor(30s));
    EXPECT_EQ(child->Exit().code, 0);
    child.reset();
    std::lock_guard<std::mutex> lock(mutex);
    std::string text = captured;
    // Windows writes "\n" to a text stream as "\r\n". Without this step the two short lines would
    // take 10 characters there instead of 8.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_EQ(text.substr(0, 8), "out\nerr\n");
    EXPECT_EQ(text.size(), 8u + 100 * 1024) << text.substr(0, 40);
}

TEST(ChildProcess, AProgramThatIsNotThereIsReported)
{
    std::string error;
    // A missing program must show up as a null result with an error that names it, not as a child
    // that starts and then ends badly.
    EXPECT_EQ(ChildProcess::Start("vemo-no-such-program-anywhere", {}, error), nullptr);
    EXPECT_NE(error.find("vemo-no-such-program-anywhere"), std::string::npos) << error;
}

TEST(ChildProcess, EnvironmentValuesAreSetAndRead)
{
    SetEnvironment("VEMO_CHILD_PROCESS_TEST", "a value with spaces");
    EXPECT_EQ(GetEnvironment("VEMO_CHILD_PROCESS_TEST"), "a value with spaces");
    EXPECT_EQ(GetEnvironment("VEMO_CHILD_PROCESS_TEST_UNSET"), "");
}

}  // namespace
}  // namespace vemo::platform::testing
