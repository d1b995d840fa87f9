// One component process through many faults: at each point a service
// process is started, the component attached and busy on two threads, and
// then the service is killed, or told to drop the component's connection,
// at a random moment. Every export must return within the protocol's timeouts,
// the next attach must succeed, and descriptors and memory must not grow.
//
//   fault_worker SEED POINTS SERVICE_PROGRAM
//
// Exits 0 when all held; otherwise says what failed on stderr.
#include "standin/platform/child_process.h"
#include "standin/service/stand_in_service.h"
#include "tests/support/process_usage.h"
#include "tests/support/test_environment.h"
#include "vemo_client.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = "fault-component";

// The kind 1 callback runs once the library's share of an attach is done.
std::atomic<int> g_attaches{0};
// Counts attaches so that main can wait for the next one; atomic because main polls it while the
// callback may run elsewhere.
std::uint32_t VEMO_CALL CountAttach(std::uint32_t, const void*)
{
    g_attaches.fetch_add(1);
    return 0;
}

// The condition is tried before the clock is looked at, so it runs at least once. A slow condition
// is not cut short and may overrun the timeout.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

int Fail(const std::string& what)
{
    std::fprintf(stderr, "fault_worker: %s\n", what.c_str());
    return 1;
}

// Makes random calls until told to stop and keeps the longest duration. Results are ignored on
// purpose: the service may vanish during any call, so both success and failure are fine and only
// the time counts.
void Busy(std::uint32_t seed, const std::atomic<bool>& running, std::atomic<std::int64_t>& longestMs)
{
    std::mt19937 rng(seed);
    char buffer[64];
    std::uint32_t count = 0;
    while (running.load()) {
        const auto started = Clock::now();
        switch (rng() % 5) {
        case 0: VemoClientSendStatusEx(rng() % 10, rng() % 101); break;
        case 1: VemoClientSendStatistics("busy"); break;
        case 2: VemoClientIOReadFile(1, buffer, sizeof buffer, &count); break;
        case 3: {
            void* reply = nullptr;
            std::uint32_t size = 0;
            // The reply belongs to the caller only when the call returns 1. Its memory comes from
            // the Allocate given at init, which uses malloc, so free is the match.
            if (VemoClientSendCustomCommand("echo", "abc", 3, &reply, &size) == 1) std::free(reply);
            break;
        }
        default: VemoClientSendEvent("event", rng()); break;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        if (ms > longestMs.load()) longestMs.store(ms);
    }
}

// malloc(0) may return null, which would look like a lack of memory, so a request for 0 bytes gets
// 1.
void* VEMO_CALL Allocate(std::uint32_t size) { return std::malloc(size > 0 ? size : 1); }
void VEMO_CALL Release(void* block) { std::free(block); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return Fail("usage: fault_worker SEED POINTS SERVICE_PROGRAM");
    const std::uint32_t seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const int points = std::atoi(argv[2]);
    const std::string serviceProgram = argv[3];
    vemo::testing::TestEnvironment env{VEMO_IPC_LIBRARY_DIR};
    // Every choice comes from this one generator, so a seed repeats the same faults and delays;
    // the interleaving of the threads still varies.
    std::mt19937 rng(seed);

    VemoClientRegisterClientCallback(1, CountAttach);
    if (VemoClientInitEx(seed, kServer, Allocate, Release) != 1) return Fail("init failed");
    vemo::service::ComponentLink link;
    if (!link.connect(kServer)) return Fail("no component server");

    int descriptors = 0;
    std::size_t memory = 0;
    std::int64_t longest = 0;
    for (int point = 0; point < points; ++point) {
        // About two points in three kill the service, the others drop its connections, after 0 to
        // 39 ms of busy calls.
        const bool kill = rng() % 3 != 0;
        const int faultAfterMs = static_cast<int>(rng() % 40);
        std::string error;
        const std::string trigger = (env.root() / "drop-connections").string();
        std::vector<std::string> arguments{trigger};
        auto service = vemo::platform::ChildProcess::Start(serviceProgram, arguments, error);
        if (!service) return Fail("cannot start the service: " + error);
        // A started process is not yet a listening one, so the endpoint is probed until it takes a
        // connection, which is closed again at once.
        const bool up = Eventually(
            [] {
                const std::uint32_t probe = IPC_Connect("zulvemo_ipc", 50);
                if (probe != 0) IPC_CloseConnection(probe);
                return probe != 0;
            },
            10s);
        if (!up) return Fail("the service did not come up at point " + std::to_string(point));

        // The next attach after a fault must succeed.
        const int attaches = g_attaches.load();
        if (link.attach("fault", {}) != 0) return Fail("attach command failed at point " + std::to_string(point));
        if (!Eventually([&] { return g_attaches.load() > attaches; }, 10s) ||
            VemoClientIsComponentWorksWithVemo() != 1) {
            return Fail("not attached at point " + std::to_string(point));
        }
        // Nothing disturbs the service yet, so this report has to succeed, unlike those of the
        // busy threads.
        if (VemoClientSendStatistics("attached") != 1)
            return Fail("no report after attach at point " + std::to_string(point));

        std::atomic<bool> running{true};
        std::atomic<std::int64_t> longestMs{0};
        std::thread a(Busy, rng(), std::cref(running), std::ref(longestMs));
        std::thread b(Busy, rng(), std::cref(running), std::ref(longestMs));
        if (kill) {
            std::this_thread::sleep_for(std::chrono::milliseconds(faultAfterMs));
            service->Kill();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(faultAfterMs));
            // Creates the empty file and closes it within the statement. The service removes it
            // and then drops its connections, so its disappearance tells that the request was
            // seen.
            std::ofstream{trigger};
            Eventually([&] { return !std::filesystem::exists(trigger); }, 10s);
        }
        // The threads go on calling for a moment, so that some calls start after the fault.
        std::this_thread::sleep_for(10ms);
        running.store(false);
        // Both threads hold references to running and longestMs, and leaving the loop body with
        // one unjoined would end the process. An export that never returns blocks here, and the
        // fault test's limit of four minutes reports it.
        a.join();
        b.join();
        longest = std::max<std::int64_t>(longest, longestMs.load());
        if (longestMs.load() > 31000) return Fail("an export hung for " + std::to_string(longestMs.load()) + " ms");
        // A service that only dropped its connections is still running and must give up the
        // endpoint before the next point starts another.
        if (!kill) service->Kill();
        service->WaitFor(10s);

        // The baseline is taken at the fifth point, once first-use allocations are done. With a
        // share of 40 points, 35 more follow before the comparison.
        if (point == 4) {
            descriptors = vemo::testing::OpenDescriptorCount();
            memory = vemo::testing::ResidentBytes();
        }
    }
    // With 4 points or fewer no baseline was taken, so there is nothing to compare.
    if (points > 4) {
        if (vemo::testing::OpenDescriptorCount() != descriptors) {
            return Fail("descriptors grew from " + std::to_string(descriptors) + " to " +
                        std::to_string(vemo::testing::OpenDescriptorCount()));
        }
        // Memory may rise by 4 MiB, as allocators do not return everything at once; sanitizer
        // builds are left out because they hold on to freed blocks.
        if (!vemo::testing::kSanitizerBuild && vemo::testing::ResidentBytes() > memory + (4u << 20)) {
            return Fail("memory grew from " + std::to_string(memory) + " to " +
                        std::to_string(vemo::testing::ResidentBytes()));
        }
    }
    link.close();
    if (VemoClientDone() != 1) return Fail("done failed");
    std::printf("fault_worker %u: %d points, longest export %lld ms\n", seed, points, static_cast<long long>(longest));
    return 0;
}
