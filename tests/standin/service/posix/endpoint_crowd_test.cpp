// The endpoint under a greedy or silent crowd, measured from /proc: peers
// that announce huge blocks and send nothing, and thousands of connections
// that never speak, while a component reports throughout.
// VEMO_SILENT_CONNECTIONS sets the crowd (the soak script runs 4,000 and
// checks the load printed against its bound).
#include "standin/service/stand_in_service.h"

#include "tests/support/process_usage.h"
#include "tests/support/test_environment.h"
#include "transport/wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

namespace vemo::service {
namespace {

using namespace std::chrono_literals;
using testing::ResidentBytes;
using testing::ThreadCount;

constexpr std::uint32_t kCrowdTimeoutMs = 5000;

std::uint32_t SilentConnections()
{
    const char* text = std::getenv("VEMO_SILENT_CONNECTIONS");
    const long count = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 ? static_cast<std::uint32_t>(count) : 300;
}

// A component that reports on its own connection until told to stop, and
// counts the reports that did not go through.
class ReportingComponent {
public:
    ReportingComponent() : connection_(IPC_Connect("zulvemo_ipc", kCrowdTimeoutMs)), thread_([this] { run(); }) {}
    ~ReportingComponent()
    {
        stop_.store(true);
        thread_.join();
        IPC_CloseConnection(connection_);
    }
    std::uint32_t sent() const { return sent_.load(); }
    std::uint32_t failed() const { return failed_.load(); }

private:
    void run()
    {
        for (std::uint32_t status = 1; !stop_.load(); ++status) {
            const bool ok =
                SendHeader(connection_, CommandHeader(kStatusMessage, 1), kCrowdTimeoutMs).result == 0 &&
                SendBlock(connection_, RecordWriter(kStatusMessage).u32(1002, status).finish(), kCrowdTimeoutMs) == 0;
            (ok ? sent_ : failed_).fetch_add(1);
            std::this_thread::sleep_for(10ms);
        }
    }

    const std::uint32_t connection_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint32_t> sent_{0};
    std::atomic<std::uint32_t> failed_{0};
    std::thread thread_;
};

class PosixEndpointCrowd : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment_ = std::make_unique<vemo::testing::TestEnvironment>("");
        ASSERT_TRUE(service_.start());
    }

    void TearDown() override
    {
        for (std::uint32_t connection : crowd_) IPC_CloseConnection(connection);
        service_.stop();
        environment_.reset();
    }

    // The crowd and the component are all this one process, so one peer's
    // share of the connections is the whole cap here.
    static ServiceEndpoint::Options CrowdOptions()
    {
        ServiceEndpoint::Options options;
        options.maxConnectionsPerPeer = options.maxConnections;
        return options;
    }

    std::unique_ptr<vemo::testing::TestEnvironment> environment_;
    ServiceEndpoint service_{CrowdOptions()};
    std::vector<std::uint32_t> crowd_;
};

TEST_F(PosixEndpointCrowd, GreedyPeersLeaveTheReserveCostNoMemoryUntilTheySendAndLoseSlowBookings)
{
    const std::size_t before = ResidentBytes();
    ReportingComponent component;
    constexpr std::uint32_t kAnnounced = 64u << 20;
    std::uint32_t accepted = 0;
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t greedy = IPC_Connect("zulvemo_ipc", kCrowdTimeoutMs);
        ASSERT_NE(greedy, 0u);
        crowd_.push_back(greedy);
        ASSERT_EQ(SendHeader(greedy, CommandHeader(kSettingsMessage, 1), kCrowdTimeoutMs).result, 0u);
        Frame header{};
        Frame answer{};
        WriteDataHeader(header.data(), kAnnounced);
        ASSERT_EQ(IPC_Send(greedy, header.data(), 32, kCrowdTimeoutMs), 32);
        ASSERT_EQ(IPC_Recv(greedy, answer.data(), 32, kCrowdTimeoutMs), 32);
        accepted += GetU32(answer.data() + 16);
    }
    // Of 256 MiB, three of them fit beside the reserve kept for ordinary
    // blocks; the rest are declined before any byte.
    EXPECT_EQ(accepted, 3u);
    EXPECT_EQ(service_.bookedBlockBytes(), 3ull * kAnnounced);
    if (!testing::kSanitizerBuild) {
        EXPECT_LT(ResidentBytes(), before + (32u << 20)) << "from " << before;
    }
    // A settings block of 128 KiB still goes through while they hold theirs.
    const std::uint32_t settings = IPC_Connect("zulvemo_ipc", kCrowdTimeoutMs);
    const auto record = RecordWriter(kSettingsMessage).raw(1001, std::vector<std::uint8_t>(128u * 1024, 7)).finish();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(SendHeader(settings, CommandHeader(kSettingsMessage, 1), kCrowdTimeoutMs).result, 0u);
        EXPECT_EQ(SendBlock(settings, record, kCrowdTimeoutMs), 0u) << i;
    }
    IPC_CloseConnection(settings);

    // Sending nothing, they are far below the minimum rate: their bookings
    // are taken back and their connections closed.
    for (int i = 0; i < 250 && service_.bookedBlockBytes() != 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(service_.bookedBlockBytes(), 0u);
    Frame nothing{};
    EXPECT_EQ(IPC_Recv(crowd_.front(), nothing.data(), 32, kCrowdTimeoutMs), -1);
    EXPECT_GT(component.sent(), 5u);
    EXPECT_EQ(component.failed(), 0u);
}

TEST_F(PosixEndpointCrowd, SilentCrowdLeavesThreadsFewWhileAComponentIsServed)
{
    const std::uint32_t total = SilentConnections();
    const int threadsBefore = ThreadCount();
    const std::size_t memoryBefore = ResidentBytes();
    auto component = std::make_unique<ReportingComponent>();
    for (std::uint32_t i = 0; i < total; ++i) {
        const std::uint32_t silent = IPC_Connect("zulvemo_ipc", kCrowdTimeoutMs);
        ASSERT_NE(silent, 0u) << "connection " << i;
        crowd_.push_back(silent);
    }
    ASSERT_TRUE(service_.waitForConnectionCount(total + 1, 30s));
    EXPECT_EQ(service_.openConnectionCount(), total + 1);
    // The component's reporting thread, and the workers its reports woke.
    EXPECT_LE(ThreadCount(), threadsBefore + 4);
    EXPECT_LT(ThreadCount(), 64);
    if (!testing::kSanitizerBuild) {
        EXPECT_LT(ResidentBytes(), memoryBefore + (64u << 20)) << "from " << memoryBefore;
    }
    EXPECT_GT(component->sent(), 0u);
    EXPECT_EQ(component->failed(), 0u);
    component.reset();

    // What the crowd alone costs the process, over VEMO_IDLE_SECONDS when
    // they are given: a figure for scripts/soak to judge on a quiet
    // machine, not a check a busy one could make.
    const char* idleText = std::getenv("VEMO_IDLE_SECONDS");
    const double idleSeconds = idleText != nullptr ? std::strtod(idleText, nullptr) : 0;
    if (idleSeconds > 0) {
        const std::clock_t cpuStart = std::clock();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        std::printf("idle load: %.4f of a core with %u silent connections\n", cpu / wall, total);
    }

    const std::uint32_t late = IPC_Connect("zulvemo_ipc", kCrowdTimeoutMs);
    crowd_.push_back(late);
    EXPECT_EQ(SendHeader(late, CommandHeader(0, 0), kCrowdTimeoutMs).result, 0u);
}

}  // namespace
}  // namespace vemo::service
