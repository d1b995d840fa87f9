// Many component threads report at full speed while the service keeps
// driving the component with status queries and forwarded commands. The
// service checks every record as it arrives: none lost, none mixed with
// another, none out of order within its thread. VEMO_LOAD_THREADS and
// VEMO_LOAD_REPORTS set the size (32 threads of 10,000 reports unless told).
#include "tests/end_to_end/callback_recorder.h"
#include "tests/end_to_end/component_fixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vemo::service::test {
namespace {

std::uint32_t FromEnvironment(const char* name, std::uint32_t otherwise)
{
    const char* text = std::getenv(name);
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<std::uint32_t>(value) : otherwise;
}

std::atomic<std::uint32_t> g_forwarded{0};  // set to 0 by each test
std::uint32_t VEMO_CALL CountForward(std::uint32_t, const void*)
{
    g_forwarded.fetch_add(1);
    return 0;
}

// What the service saw, checked record by record on its own threads.
struct Tally {
    explicit Tally(std::uint32_t threads) : next(threads, 0) {}
    std::mutex mutex;
    std::vector<std::uint32_t> next;  // the index each thread's next report must have
    std::uint32_t received = 0;
    std::uint32_t outOfOrder = 0;
    std::uint32_t malformed = 0;
    std::uint32_t foreign = 0;  // anything but a statistics report or the final status
};

using Load = ComponentTest;

TEST_F(Load, ManyThreadsReportWhileTheServiceDrivesTheComponent)
{
    const std::uint32_t threads = FromEnvironment("VEMO_LOAD_THREADS", 32);
    const std::uint32_t reports = FromEnvironment("VEMO_LOAD_REPORTS", 10000);
    Tally tally(threads);
    g_forwarded = 0;
    service_.messages().setCallback([&](const ReceivedMessage& m) {
        std::lock_guard<std::mutex> lock(tally.mutex);
        if (m.code != kStatisticsMessage) {
            if (m.code != kStatusMessage) ++tally.foreign;
            return;
        }
        const std::string label = m.text(1002).value_or("");
        unsigned t = 0;
        unsigned i = 0;
        char end = 0;
        const bool whole = m.data == DataState::kReceived && m.record.endFieldSeen && !m.record.oddEndField &&
                           m.record.totalSize == m.block.size() && m.record.fields.size() == 2;
        if (label.empty()) return;  // the attach's own statistics report
        if (!whole || std::sscanf(label.c_str(), "load %u %u%c", &t, &i, &end) != 2 || t >= threads) {
            ++tally.malformed;
            return;
        }
        ++tally.received;
        if (i != tally.next[t]) ++tally.outOfOrder;
        tally.next[t] = i + 1;
    });
    ASSERT_EQ(VemoClientRegisterClientCallback(3, CountForward), 1u);
    InitComponent();
    Attach("load");

    std::atomic<bool> reporting{true};
    std::atomic<std::uint32_t> queries{0};
    std::atomic<std::uint32_t> badQueries{0};
    std::uint32_t forwardsSent = 0;
    std::thread driver([&] {
        while (reporting.load()) {
            const auto status = link_.queryStatus();
            status ? queries.fetch_add(1) : badQueries.fetch_add(1);
            if (link_.forward(0xFF220003) == 0) ++forwardsSent;
            std::this_thread::sleep_for(1ms);
        }
    });
    std::atomic<std::uint32_t> failedCalls{0};
    std::vector<std::thread> workers;
    for (std::uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            char label[32];
            for (std::uint32_t i = 0; i < reports; ++i) {
                std::snprintf(label, sizeof label, "load %u %u", t, i);
                if (VemoClientSendStatistics(label) != 1) failedCalls.fetch_add(1);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    reporting.store(false);
    driver.join();

    EXPECT_EQ(failedCalls.load(), 0u);
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(tally.mutex);
        return tally.received + tally.malformed >= threads * reports;
    }));
    // The log takes its own lock before the callback's: let go of the
    // callback first.
    service_.messages().setCallback(nullptr);
    std::lock_guard<std::mutex> lock(tally.mutex);
    EXPECT_EQ(tally.received, threads * reports) << "lost";
    EXPECT_EQ(tally.malformed, 0u) << "interleaved or damaged";
    EXPECT_EQ(tally.outOfOrder, 0u);
    EXPECT_EQ(tally.foreign, 0u);
    for (std::uint32_t t = 0; t < threads; ++t) EXPECT_EQ(tally.next[t], reports) << "thread " << t;
    EXPECT_GT(queries.load(), 0u);
    EXPECT_EQ(badQueries.load(), 0u);
    EXPECT_TRUE(Eventually([&] { return g_forwarded.load() == forwardsSent; }));
}

}  // namespace
}  // namespace vemo::service::test
