#include "tests/end_to_end/component_fixture.h"

#include <thread>

namespace vemo::service::test {

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it is tried at least once even with a timeout
    // of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void ComponentTest::SetUp()
{
    environment_ = std::make_unique<testing::TestEnvironment>(VEMO_TEST_IPC_LIBRARY_DIR);
    InstallCallbacks();
    // The status outlives init and done: each test starts from a fresh
    // process's 0, not from what the one before it reported. Nothing is
    // attached, so only the status is set.
    ASSERT_EQ(VemoClientSendStatus(0), 0u);
    ASSERT_TRUE(service_.start());
    link_.setTimeout(static_cast<std::uint32_t>(kWait.count()));
}

void ComponentTest::TearDown()
{
    // Hooks may refer to a test's locals, which are gone by now.
    RemoveCallbacks();
    DoneComponent();
    link_.close();
    service_.stop();
    environment_.reset();
}

void ComponentTest::InitComponent(VemoAllocProc allocProc, VemoFreeProc freeProc, std::uint32_t componentId)
{
    const std::uint32_t result = allocProc != nullptr
                                     ? VemoClientInitEx(componentId, kComponentServer, allocProc, freeProc)
                                     : VemoClientInit(componentId, kComponentServer);
    // Set before the check, because a failing ASSERT_EQ returns at once and a refused start still
    // needs VemoClientDone before the next one.
    initialised_ = true;
    ASSERT_EQ(result, 1u);
}

std::uint32_t ComponentTest::DoneComponent()
{
    if (!initialised_) return 0;
    initialised_ = false;
    return VemoClientDone();
}

void ComponentTest::Attach(const std::string& taskName, const std::vector<ListedAlert>& alerts,
                           ReceivedMessage* statistics)
{
    if (!link_.connected()) {
        ASSERT_TRUE(link_.connect(kComponentServer));
    }
    // Both marks are taken before the attach, so an answer that comes at once still counts and one
    // from an earlier attach does not.
    const std::size_t from = Mark();
    const std::size_t attachCallbacks = CallbackCount(1);
    ASSERT_EQ(link_.attach(taskName, alerts), 0u);
    const auto found = service_.messages().waitFor(WithCode(kStatisticsMessage), kWait, from);
    ASSERT_TRUE(found) << "no statistics message after the attach";
    ASSERT_TRUE(WaitForCallbacks(1, attachCallbacks + 1, kWait));
    ASSERT_EQ(VemoClientIsComponentWorksWithVemo(), 1u);
    if (statistics != nullptr) *statistics = *found;
}

void ComponentTest::NextMessage(std::uint32_t code, std::size_t from, ReceivedMessage& message)
{
    const auto found = service_.messages().waitFor(WithCode(code), kWait, from);
    ASSERT_TRUE(found) << "no message with code 0x" << std::hex << code;
    message = *found;
}

}  // namespace vemo::service::test
