// A C++ exception out of a component's callback. Only where one runtime
// serves the program and the library can it reach the library's handler: on
// Windows each module links its own runtime statically, so an exception
// cannot unwind from the program's code into the DLL's frames.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/message_checks.h"

#include <stdexcept>
#include <string>

namespace vemo::service::test {
namespace {

using PosixCallbackException = ComponentTest;

TEST_F(PosixCallbackException, CallbackThatThrowsLeavesTheConnectionServing)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_TRUE(link_.connect(kComponentServer));
    SetCallbackHook(6, [](std::uint32_t, const void*) { throw std::runtime_error("component failed"); });
    ASSERT_EQ(link_.forward(kForwardedCommand6, TextRecord("first")), 0u);
    ASSERT_EQ(link_.forward(kForwardedCommand6, TextRecord("second")), 0u);
    EXPECT_EQ(link_.queryStatus(), 0u);
    ASSERT_EQ(CallbackCount(6), 2u);
    EXPECT_EQ(CallbackCalls().back().data.text(1001), "second");
}

}  // namespace
}  // namespace vemo::service::test
