// The service killed, or the component's connection to it dropped, at
// random points of busy sessions: several component processes at once, each
// through its share of the points (200 in all unless VEMO_FAULT_POINTS says
// otherwise), so that the pause after each new connection is spent in
// parallel. A point costs little but that pause, so ten processes take no
// more processor time than five and half the wall time. Each goes through
// at least five points: a worker compares its descriptors and memory with
// what it held after its fifth.
#include "standin/platform/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int PointsInAll()
{
    const char* text = std::getenv("VEMO_FAULT_POINTS");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<int>(value) : 200;
}

TEST(Faults, ComponentsSurviveTheServiceDyingAndDroppingThem)
{
    const int points = PointsInAll();
    const int workerCount = std::clamp(points / 5, 1, 10);
    std::vector<std::unique_ptr<vemo::platform::ChildProcess>> workers;
    for (int w = 0; w < workerCount; ++w) {
        std::string error;
        const int share = points / workerCount + (w < points % workerCount ? 1 : 0);
        workers.push_back(vemo::platform::ChildProcess::Start(
            FAULT_WORKER, {std::to_string(1000 + w), std::to_string(share), FAULT_SERVICE}, error));
        ASSERT_TRUE(workers.back()) << error;
    }
    for (auto& worker : workers) {
        ASSERT_TRUE(worker->WaitFor(std::chrono::minutes(4))) << "a component process hung";
        EXPECT_FALSE(worker->Exit().signalled) << "a component process crashed: signal " << worker->Exit().code;
        EXPECT_EQ(worker->Exit().code, 0);
    }
}

}  // namespace
