// The stand-in service's endpoint under many reporting components: N
// connections in a child process each send status reports back to back for
// a while; the service, in this process, measures reports a second and its
// own CPU time per report. Prints one line per N.
//   vemo_bench_endpoint [SECONDS] [N...]   (default 2 s; 1, 16 and 64)
//   vemo_bench_endpoint --components N SECONDS   the child's part
#include "standin/platform/child_process.h"
#include "standin/service/stand_in_service.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vemo;
using namespace vemo::service;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTimeoutMs = 10000;

int RunComponents(int count, double seconds)
{
    IPC_Init();
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> failed{0};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> components;
    for (int c = 0; c < count; ++c) {
        components.emplace_back([&] {
            const std::uint32_t connection = IPC_Connect("zulvemo_ipc", kTimeoutMs);
            if (connection == 0) {
                failed.fetch_add(1);
                return;
            }
            const auto record = RecordWriter(kStatusMessage).text(1001, "bench").u32(1002, 5).finish();
            while (Clock::now() < end) {
                const bool ok = SendHeader(connection, CommandHeader(kStatusMessage, 1), kTimeoutMs).result == 0 &&
                                SendBlock(connection, record, kTimeoutMs) == 0;
                (ok ? sent : failed).fetch_add(1);
            }
            IPC_CloseConnection(connection);
        });
    }
    for (auto& component : components) component.join();
    IPC_Done();
    std::printf("%llu %llu\n", static_cast<unsigned long long>(sent.load()),
                static_cast<unsigned long long>(failed.load()));
    return failed.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--components") {
        return RunComponents(std::atoi(argv[2]), std::atof(argv[3]));
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1, 16, 64};
    const std::string self = platform::ExecutableFolder() + "/vemo_bench_endpoint";

    for (int count : counts) {
        ServiceEndpoint::Options options;
        // The bench keeps no history: only the count matters.
        options.log.maxMessages = 1000;
        ServiceEndpoint service(options);
        if (!service.start()) {
            std::fprintf(stderr, "bench: the endpoint did not start\n");
            return 1;
        }
        std::string output;
        std::string error;
        const std::clock_t cpuStart = std::clock();
        const auto wallStart = Clock::now();
        auto child = platform::ChildProcess::Start(
            self, {"--components", std::to_string(count), std::to_string(seconds)}, error,
            platform::ChildOutput::kInherit, [&](const char* data, std::size_t size) { output.append(data, size); });
        if (!child) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return 1;
        }
        child->WaitFor(std::chrono::milliseconds(static_cast<long long>(seconds * 1000) + 60000));
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        child.reset();
        service.stop();
        unsigned long long sent = 0;
        unsigned long long failed = 0;
        if (std::sscanf(output.c_str(), "%llu %llu", &sent, &failed) != 2 || sent == 0) {
            std::fprintf(stderr, "bench: the components said %s\n", output.c_str());
            return 1;
        }
        std::printf("%3d components: %8.0f reports/s, service %6.1f us CPU a report (%.2f cores), %llu failed\n", count,
                    static_cast<double>(sent) / wall, cpu * 1e6 / static_cast<double>(sent), cpu / wall, failed);
        std::fflush(stdout);
    }
    return 0;
}
