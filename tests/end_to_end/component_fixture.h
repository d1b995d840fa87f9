// A component and the stand-in service in one test process: a private
// transport scope and the shared-files folder set to this build's transport
// (TestEnvironment), the service's endpoint running on
// its own threads, a link to drive the component, and recording callbacks.
#ifndef VEMO_TESTS_END_TO_END_COMPONENT_FIXTURE_H
#define VEMO_TESTS_END_TO_END_COMPONENT_FIXTURE_H

#include "standin/service/stand_in_service.h"
#include "tests/end_to_end/callback_recorder.h"
#include "tests/support/test_environment.h"
#include "vemo_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vemo::service::test {

using namespace std::chrono_literals;

// Generous: things that happen at once locally, given time on a loaded machine.
constexpr std::chrono::milliseconds kWait = 10s;

constexpr const char* kComponentServer = "vemo-test-component";
constexpr std::uint32_t kComponentId = 0x2A;

/** Polls condition until it holds; false when timeout passed first. */
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWait);

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /** Starts the library under kComponentServer; with allocator through
     *  VemoClientInitEx. */
    void InitComponent(VemoAllocProc allocProc = nullptr, VemoFreeProc freeProc = nullptr,
                       std::uint32_t componentId = kComponentId);
    /** VemoClientDone, once; its result. */
    std::uint32_t DoneComponent();
    /** Connects the link when it is not, attaches, and waits until the
     *  component is attached and its kind 1 callback ran. The statistics
     *  message the attach sends goes to statistics when given. */
    void Attach(const std::string& taskName, const std::vector<ListedAlert>& alerts = {},
                ReceivedMessage* statistics = nullptr);
    /** The first message with code from index from on, waiting for it. */
    void NextMessage(std::uint32_t code, std::size_t from, ReceivedMessage& message);
    /** The number of messages so far: where to look for the next ones. */
    std::size_t Mark() const { return service_.messages().count(); }

    ServiceEndpoint service_;
    ComponentLink link_;

private:
    std::unique_ptr<testing::TestEnvironment> environment_;
    bool initialised_ = false;
};

}  // namespace vemo::service::test

#endif
