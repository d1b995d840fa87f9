// The guard on every system: a body that returns is reported as such, and
// a cleanup only ever runs after a fault.
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

using vemo::platform::FaultCleanup;
using vemo::platform::RunFaultGuarded;

struct Steps {
    int steps = 0;
    int cleanups = 0;
};

void Body(void* context)
{
    auto* run = static_cast<Steps*>(context);
    const FaultCleanup cleanup([](void* r) { ++static_cast<Steps*>(r)->cleanups; }, run);
    try {
        ++run->steps;
        throw 1;
    } catch (int) {
        ++run->steps;
    }
}

TEST(FaultGuard, BodyThatReturnsRunsOnceWithoutCleanup)
{
    Steps run;
    EXPECT_TRUE(RunFaultGuarded(&Body, &run));
    EXPECT_TRUE(RunFaultGuarded(&Body, &run));
    EXPECT_EQ(run.steps, 4);
    EXPECT_EQ(run.cleanups, 0);
}

}  // namespace
