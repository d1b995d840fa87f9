// A service endpoint left running: connections come and go by the thousand
// and large reports keep arriving, and it neither wears down nor grows.
// VEMO_ENDPOINT_CONNECTIONS sets the number of connections (the soak script
// runs 100,000).
#include "standin/service/stand_in_service.h"

#include "tests/support/process_usage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace vemo::service {
namespace {

using namespace std::chrono_literals;
using testing::ResidentBytes;
using testing::ThreadCount;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kEnduranceTimeoutMs = 5000;

// An unset, unreadable, zero or negative value falls back to 3000, since strtol gives 0 when it
// finds no digits.
std::uint32_t ConnectionsToMake()
{
    const char* text = std::getenv("VEMO_ENDPOINT_CONNECTIONS");
    const long count = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 ? static_cast<std::uint32_t>(count) : 3000;
}

// Settings reports of 64 KiB sent in a row; VEMO_SETTINGS_REPORTS sets them
// (the soak script sends 12,000).
int SettingsReports()
{
    const char* text = std::getenv("VEMO_SETTINGS_REPORTS");
    const long count = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 ? static_cast<int>(count) : 2000;
}

class PosixEndpointEndurance : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and is
        // copied to dir_ only afterwards.
        char pattern[] = "/tmp/vemo-endurance-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("VEMO_IPC_DIR", dir_.c_str(), 1);
        // Set before start() so that no early fault is missed. The endpoint's threads may call it,
        // hence the lock.
        service_.setFaultCallback([this](const std::string& what) {
            std::lock_guard<std::mutex> lock(faultsMutex_);
            faults_.push_back(what);
        });
        ASSERT_TRUE(service_.start());
    }

    void TearDown() override
    {
        // Members are destroyed in reverse order, so faults_ and its mutex go before service_.
        // Stopping here keeps the callback from touching them after that.
        service_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Waits until the endpoint serves no more than threads connections and
    // has noticed every one that closed.
    bool SettlesTo(std::uint32_t threads)
    {
        const auto settled = [&] {
            return service_.servingThreadCount() <= threads && service_.openConnectionCount() <= threads;
        };
        // Polls for up to about two seconds, then judges once more so that the last sleep counts.
        for (int i = 0; i < 100 && !settled(); ++i) std::this_thread::sleep_for(20ms);
        return settled();
    }

    ServiceEndpoint service_;
    std::string dir_;
    std::mutex faultsMutex_;
    std::vector<std::string> faults_;
};

TEST_F(PosixEndpointEndurance, ConnectionsOpenedAndClosedOneAfterAnotherLeaveThreadsFlat)
{
    const std::uint32_t total = ConnectionsToMake();
    const int threadsBefore = ThreadCount();
    int mostThreads = threadsBefore;
    for (std::uint32_t i = 0; i < total; ++i) {
        const std::uint32_t connection = IPC_Connect("zulvemo_ipc", kEnduranceTimeoutMs);
        ASSERT_NE(connection, 0u) << "connection " << i;
        // Every connection gets a real exchange, so each has had its thread.
        ASSERT_EQ(SendHeader(connection, CommandHeader(0, 0), kEnduranceTimeoutMs).result, 0u) << "connection " << i;
        IPC_CloseConnection(connection);
        // Sampled after every 256th connection, which gives 12 samples for the default 3000 and
        // keeps the measuring cheap.
        if (i % 256 == 0) mostThreads = std::max(mostThreads, ThreadCount());
    }
    ASSERT_TRUE(service_.waitForConnectionCount(total, 5s));
    EXPECT_EQ(service_.connectionCount(), total);
    EXPECT_TRUE(SettlesTo(0)) << service_.servingThreadCount() << " threads still kept";
    // Workers stay for the next messages, never more than the pool holds.
    EXPECT_LE(ThreadCount(), threadsBefore + static_cast<int>(ServiceEndpoint::Options{}.workers));
    EXPECT_LT(mostThreads - threadsBefore, 40);
    EXPECT_EQ(service_.openConnectionCount(), 0u);

    // Still serving afterwards, and numbering on.
    const std::uint32_t connection = IPC_Connect("zulvemo_ipc", kEnduranceTimeoutMs);
    ASSERT_NE(connection, 0u);
    EXPECT_EQ(SendHeader(connection, CommandHeader(0, 0), kEnduranceTimeoutMs).result, 0u);
    ASSERT_TRUE(service_.waitForConnectionCount(total + 1, 5s));
    // closeConnection takes the endpoint's own number, here 3001 by default, and not the handle
    // the client holds.
    EXPECT_TRUE(service_.closeConnection(total + 1));
    IPC_CloseConnection(connection);
    // The endpoint is still running and could report a fault while the list is read. The front()
    // below is evaluated only if the check fails, so never on an empty list.
    std::lock_guard<std::mutex> lock(faultsMutex_);
    EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(PosixEndpointEndurance, LargeSettingsReportsDoNotStayInMemory)
{
    // Twenty reports of 8 MiB make 160 MiB sent, well above the 64 MiB of growth allowed below.
    const Bytes settings(8u << 20, 0x5A);
    const Bytes record = RecordWriter(kSettingsMessage).raw(1001, settings).text(1002, "task").finish();
    const std::uint32_t connection = IPC_Connect("zulvemo_ipc", kEnduranceTimeoutMs);
    ASSERT_NE(connection, 0u);
    // Measured once settings and record exist, so the client's own copies do not count as growth.
    const std::size_t before = ResidentBytes();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(SendHeader(connection, CommandHeader(kSettingsMessage, 1), kEnduranceTimeoutMs).result, 0u);
        ASSERT_EQ(SendBlock(connection, record, kEnduranceTimeoutMs), 0u) << "report " << i;
    }
    IPC_CloseConnection(connection);
    ASSERT_TRUE(service_.messages().waitForCount(20, 5s));
    EXPECT_LT(service_.messages().keptDataBytes(), 1u << 20);
    const auto last = service_.messages().snapshot().back();
    ASSERT_TRUE(last.blockSummary);
    // The block's summary covers the whole encoded record, while the one on field 1001 covers only
    // the settings bytes inside it.
    EXPECT_EQ(last.blockSummary->size, record.size());
    EXPECT_EQ(*last.record.find(1001)->summary, SummariseData(settings.data(), settings.size()));
    // Sanitizers add memory of their own, so the resident size says nothing useful in such builds.
    if (!testing::kSanitizerBuild) {
        EXPECT_LT(ResidentBytes(), before + (64u << 20)) << "from " << before;
    }
}

// Many settings reports small enough to be kept whole stay within the log's
// byte bound, and the memory of the blocks goes back once they are logged.
TEST_F(PosixEndpointEndurance, ManySettingsReportsStayWithinTheLogsBound)
{
    const Bytes record =
        RecordWriter(kSettingsMessage).raw(1001, Bytes(64 * 1024 - 100, 0x33)).text(1002, "task").finish();
    const std::uint32_t connection = IPC_Connect("zulvemo_ipc", kEnduranceTimeoutMs);
    ASSERT_NE(connection, 0u);
    const std::size_t before = ResidentBytes();
    const int reports = SettingsReports();
    for (int i = 0; i < reports; ++i) {
        ASSERT_EQ(SendHeader(connection, CommandHeader(kSettingsMessage, 1), kEnduranceTimeoutMs).result, 0u);
        ASSERT_EQ(SendBlock(connection, record, kEnduranceTimeoutMs), 0u) << "report " << i;
    }
    IPC_CloseConnection(connection);
    ASSERT_TRUE(service_.messages().waitForCount(static_cast<std::size_t>(reports), 5s));
    EXPECT_LE(service_.messages().keptDataBytes(), ServiceEndpoint::Options{}.log.maxBytes);
    EXPECT_GT(service_.messages().dropped(), 0u);
    if (!testing::kSanitizerBuild) {
        EXPECT_LT(ResidentBytes(), before + (64u << 20) + (8u << 20)) << "from " << before;
    }
}

}  // namespace
}  // namespace vemo::service
