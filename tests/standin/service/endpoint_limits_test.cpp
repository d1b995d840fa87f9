// The endpoint against greedy and silent peers: announced blocks share one
// bound on the bytes held at once, blocks grow as they arrive, and a crowd
// of idle connections is capped without keeping a working one out.
#include "standin/service/stand_in_service.h"

#include "tests/support/test_environment.h"
#include "transport/wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vemo::service {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLimitsTimeoutMs = 5000;

// Peers that stall after a header; VEMO_STALLED_PEERS sets them (the soak
// script runs 2,000).
std::uint32_t StalledPeers()
{
    const char* text = std::getenv("VEMO_STALLED_PEERS");
    const long count = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 ? static_cast<std::uint32_t>(count) : 40;
}

TEST(BlockBudget, BooksUpToItsLimitAndNoFurther)
{
    BlockBudget budget(100);
    const struct {
        std::uint64_t bytes;
        bool booked;
    } steps[] = {{60, true}, {41, false}, {40, true}, {1, false}, {0, true}, {~std::uint64_t{0}, false}};
    for (const auto& step : steps) EXPECT_EQ(budget.book(step.bytes), step.booked) << step.bytes;
    EXPECT_EQ(budget.booked(), 100u);
    {
        BlockBudget::Booking booking(&budget);
        EXPECT_FALSE(booking.take(1));
        budget.release(60);
        EXPECT_TRUE(booking.take(50));
        // A second take replaces the first.
        EXPECT_TRUE(booking.take(60));
        EXPECT_EQ(budget.booked(), 100u);
    }
    EXPECT_EQ(budget.booked(), 40u);
}

TEST(BlockBudget, KeepsItsReserveForOrdinaryBlocksAndHoldsEachBookingToItsShare)
{
    constexpr std::uint64_t kMiB = 1u << 20;
    // 10 MiB, 2 MiB of it only for blocks up to 1 MiB, 4 MiB at most a block.
    BlockBudget budget(10 * kMiB, 2 * kMiB, 4 * kMiB);
    const struct {
        std::uint64_t bytes;
        bool booked;
    } steps[] = {
        {4 * kMiB + 1, false},  // over the share
        {4 * kMiB, true},       {4 * kMiB, true},
        {kMiB + 1, false},      // large: only the reserve is left
        {kMiB, true},           {kMiB, true},  // ordinary blocks take the reserve
        {1, false},
    };
    for (const auto& step : steps) EXPECT_EQ(budget.book(step.bytes), step.booked) << step.bytes;
    EXPECT_EQ(budget.booked(), 10 * kMiB);
}

class EndpointLimits : public ::testing::Test {
protected:
    void SetUp() override { environment_ = std::make_unique<vemo::testing::TestEnvironment>(""); }

    void TearDown() override
    {
        for (std::uint32_t connection : connections_) IPC_CloseConnection(connection);
        if (service_) service_->stop();
        environment_.reset();
    }

    void Start(ServiceEndpoint::Options options)
    {
        service_ = std::make_unique<ServiceEndpoint>(std::move(options));
        ASSERT_TRUE(service_->start());
    }

    std::uint32_t Connect()
    {
        const std::uint32_t connection = IPC_Connect("zulvemo_ipc", kLimitsTimeoutMs);
        EXPECT_NE(connection, 0u);
        connections_.push_back(connection);
        return connection;
    }

    // Opens a settings report and announces a block of size; the accepted
    // word of the answer.
    static std::uint32_t Announce(std::uint32_t connection, std::uint32_t size)
    {
        if (SendHeader(connection, CommandHeader(kSettingsMessage, 1), kLimitsTimeoutMs).result != 0) return 2;
        Frame header{};
        WriteDataHeader(header.data(), size);
        Frame answer{};
        if (IPC_Send(connection, header.data(), 32, kLimitsTimeoutMs) != 32) return 2;
        if (IPC_Recv(connection, answer.data(), 32, kLimitsTimeoutMs) != 32) return 2;
        return GetU32(answer.data() + 16);
    }

    // Sends an announced block, in pieces of piece bytes; true when its
    // acknowledgement came.
    static bool SendAnnounced(std::uint32_t connection, const Bytes& block, std::size_t piece)
    {
        for (std::size_t done = 0; done < block.size(); done += piece) {
            const auto size = static_cast<std::uint32_t>(std::min(piece, block.size() - done));
            if (IPC_Send(connection, block.data() + done, size, kLimitsTimeoutMs) != static_cast<std::int32_t>(size)) {
                return false;
            }
            if (done + piece < block.size()) std::this_thread::sleep_for(20ms);
        }
        Frame answer{};
        return IPC_Recv(connection, answer.data(), 32, kLimitsTimeoutMs) == 32 && IsDataAck(answer.data());
    }

    // A status report as a component sends it; true when it went through.
    static bool Report(std::uint32_t connection, std::uint32_t status)
    {
        if (SendHeader(connection, CommandHeader(kStatusMessage, 1), kLimitsTimeoutMs).result != 0) return false;
        return SendBlock(connection, RecordWriter(kStatusMessage).u32(1002, status).finish(), kLimitsTimeoutMs) == 0;
    }

    // The endpoint finishes a message after its last answer went out, so
    // what it counts settles a moment later.
    template <typename Condition>
    static bool Eventually(Condition condition)
    {
        for (int i = 0; i < 250 && !condition(); ++i) std::this_thread::sleep_for(20ms);
        return condition();
    }

    std::unique_ptr<vemo::testing::TestEnvironment> environment_;
    std::unique_ptr<ServiceEndpoint> service_;
    std::vector<std::uint32_t> connections_;
};

TEST_F(EndpointLimits, BlocksInFlightShareOneBoundAndGiveItBack)
{
    constexpr std::uint32_t kBound = 1u << 20;
    constexpr std::uint32_t kFirst = 700000;
    constexpr std::uint32_t kRest = kBound - kFirst;
    ServiceEndpoint::Options options;
    options.blockBytesLimit = kBound;
    Start(options);
    const std::uint32_t first = Connect();
    const std::uint32_t second = Connect();
    const std::uint32_t reporter = Connect();

    // The first holds its share of the bound while its block is on the way.
    ASSERT_EQ(Announce(first, kFirst), 1u);
    EXPECT_EQ(Announce(second, kRest + 1), 0u);
    ASSERT_EQ(Announce(second, kRest), 1u);
    EXPECT_EQ(service_->bookedBlockBytes(), kBound);
    // Reports are small enough to need no booking.
    EXPECT_TRUE(Report(reporter, 3));
    EXPECT_TRUE(SendAnnounced(second, Bytes(kRest, 2), kRest));
    EXPECT_TRUE(SendAnnounced(first, Bytes(kFirst, 1), 100000));

    // Both given back, once their workers are done with them: the whole
    // bound is there for one block again.
    ASSERT_TRUE(Eventually([&] { return service_->bookedBlockBytes() == 0; }));
    ASSERT_EQ(Announce(second, kBound), 1u);
    EXPECT_TRUE(SendAnnounced(second, Bytes(kBound, 3), kBound));
    ASSERT_TRUE(service_->messages().waitForCount(5, 5s));
    // Logged as each block ended: the first's after the second's.
    const auto all = service_->messages().snapshot();
    ASSERT_EQ(all.size(), 5u);
    const struct {
        std::uint32_t connection;
        DataState data;
        std::size_t size;
    } expected[] = {{2, DataState::kDeclined, 0},
                    {3, DataState::kReceived, all[1].block.size()},
                    {2, DataState::kReceived, kRest},
                    {1, DataState::kReceived, kFirst},
                    {2, DataState::kReceived, kBound}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].connection, expected[i].connection);
        EXPECT_EQ(all[i].data, expected[i].data);
        EXPECT_EQ(all[i].blockSummary ? all[i].blockSummary->size : all[i].block.size(), expected[i].size);
    }
    const Bytes firstBlock(kFirst, 1);
    ASSERT_TRUE(all[3].blockSummary);
    EXPECT_EQ(*all[3].blockSummary, SummariseData(firstBlock.data(), firstBlock.size()));
    // Given back once the worker is done with the block.
    EXPECT_TRUE(Eventually([&] { return service_->bookedBlockBytes() == 0; }));
}

TEST_F(EndpointLimits, BlockCutShortGivesItsBookingBackAndEndsTheConnection)
{
    constexpr std::uint32_t kBound = 1u << 20;
    ServiceEndpoint::Options options;
    options.blockBytesLimit = kBound;
    Start(options);
    const std::uint32_t greedy = Connect();
    ASSERT_EQ(Announce(greedy, kBound), 1u);
    const Bytes part(100, 1);
    ASSERT_EQ(IPC_Send(greedy, part.data(), 100, kLimitsTimeoutMs), 100);
    IPC_CloseConnection(greedy);
    connections_.clear();

    const std::uint32_t next = Connect();
    const auto cut = service_->messages().waitFor([](const ReceivedMessage& m) { return m.connection == 1; }, 5s);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->data, DataState::kFailed);
    ASSERT_TRUE(Eventually([&] { return service_->bookedBlockBytes() == 0; }));
    ASSERT_EQ(Announce(next, kBound), 1u);
    EXPECT_TRUE(SendAnnounced(next, Bytes(kBound, 7), kBound));
}

TEST_F(EndpointLimits, LargeBlockArrivingInPiecesIsReceivedWhole)
{
    Start({});
    const std::uint32_t connection = Connect();
    // Over several of the receiving steps, sent in pieces that match none.
    Bytes block(3u * 1024 * 1024 + 12345);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
    ASSERT_EQ(Announce(connection, static_cast<std::uint32_t>(block.size())), 1u);
    ASSERT_TRUE(SendAnnounced(connection, block, 700000));
    ASSERT_TRUE(service_->messages().waitForCount(1, 5s));
    const auto message = service_->messages().snapshot().back();
    EXPECT_EQ(message.data, DataState::kReceived);
    ASSERT_TRUE(message.blockSummary);
    EXPECT_EQ(message.blockSummary->size, block.size());
    EXPECT_EQ(*message.blockSummary, SummariseData(block.data(), block.size()));
    EXPECT_TRUE(Report(connection, 3));
}

TEST_F(EndpointLimits, AtACapTheNewcomerIsRefusedAndNoOpenConnectionIsClosed)
{
    // The whole cap, and a share of it for one process: this test is one.
    const struct {
        std::uint32_t cap;
        std::uint32_t perPeer;
        const char* told;
    } cases[] = {{8, 0, "cap of 8 open connections"}, {64, 8, "share of 8 connections"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        ServiceEndpoint::Options options;
        options.maxConnections = c.cap;
        options.maxConnectionsPerPeer = c.perPeer;
        Start(options);
        std::vector<std::string> faults;
        std::mutex faultsMutex;
        service_->setFaultCallback([&](const std::string& what) {
            std::lock_guard<std::mutex> lock(faultsMutex);
            faults.push_back(what);
        });
        // The first is the component; the crowd comes after it.
        const std::uint32_t component = Connect();
        ASSERT_TRUE(Report(component, 1));
        for (int i = 1; i < 8; ++i) Connect();
        ASSERT_TRUE(service_->waitForConnectionCount(8, 5s));

        for (int i = 0; i < 3; ++i) {
            const std::uint32_t newcomer = Connect();
            Frame nothing{};
            EXPECT_EQ(IPC_Recv(newcomer, nothing.data(), 32, kLimitsTimeoutMs), -1);
        }
        EXPECT_EQ(service_->refusedConnectionCount(), 3u);
        EXPECT_EQ(service_->openConnectionCount(), 8u);
        for (std::uint32_t status = 2; status < 6; ++status) EXPECT_TRUE(Report(component, status));
        {
            // Told once for a burst of refusals, just after the first.
            ASSERT_TRUE(Eventually([&] {
                std::lock_guard<std::mutex> lock(faultsMutex);
                return !faults.empty();
            }));
            std::lock_guard<std::mutex> lock(faultsMutex);
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_NE(faults[0].find(std::string("connection refused: ")), std::string::npos) << faults[0];
            EXPECT_NE(faults[0].find(c.told), std::string::npos) << faults[0];
        }
        // Room once one goes.
        IPC_CloseConnection(connections_[1]);
        connections_.erase(connections_.begin() + 1);
        ASSERT_TRUE(Eventually([&] { return service_->openConnectionCount() == 7; }));
        EXPECT_TRUE(Report(Connect(), 7));

        for (std::uint32_t connection : connections_) IPC_CloseConnection(connection);
        connections_.clear();
        service_->stop();
    }
}

TEST_F(EndpointLimits, SilentCrowdHoldsNoWorkerAndLeavesOthersServed)
{
    Start({});
    constexpr std::uint32_t kSilent = 200;
    for (std::uint32_t i = 0; i < kSilent; ++i) Connect();
    ASSERT_TRUE(service_->waitForConnectionCount(kSilent, 10s));
    const std::uint32_t component = Connect();
    for (std::uint32_t status = 1; status <= 20; ++status) ASSERT_TRUE(Report(component, status)) << status;
    EXPECT_TRUE(Eventually([&] { return service_->servingThreadCount() == 0; }));
    EXPECT_EQ(service_->openConnectionCount(), kSilent + 1);

    // Silent ones that hang up are noticed and forgotten.
    for (std::uint32_t i = 0; i < kSilent / 2; ++i) IPC_CloseConnection(connections_[i]);
    connections_.erase(connections_.begin(), connections_.begin() + kSilent / 2);
    EXPECT_TRUE(Eventually([&] { return service_->openConnectionCount() == kSilent / 2 + 1; }));
    EXPECT_TRUE(Report(component, 21));
}

// Peers that stop halfway through a message hold no worker: with four
// workers and sixty stalled peers, a component's reports go through while
// every stall still holds, and the stalls end at their deadlines.
TEST_F(EndpointLimits, StalledPeersHoldNoWorkerAndEndAtTheirDeadlines)
{
    const struct {
        const char* name;
        std::uint32_t frameTimeoutMs;
    } phases[] = {{"stalls outlast the reports", 60000}, {"stalls end at their deadlines", 200}};
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.name);
        ServiceEndpoint::Options options;
        options.workers = 4;
        options.frameTimeoutMs = phase.frameTimeoutMs;
        // Every peer here is this one process.
        options.maxConnectionsPerPeer = options.maxConnections;
        Start(options);
        std::atomic<std::uint32_t> protocolErrors{0};
        service_->setProtocolErrorCallback([&](const ServiceEndpoint::ProtocolError&) { protocolErrors.fetch_add(1); });
        const std::uint32_t component = Connect();
        ASSERT_TRUE(Report(component, 1));

        const std::uint32_t afterHeader = StalledPeers();
        const std::uint32_t all = afterHeader + 16 + 4;
        std::vector<std::uint32_t> stalled;
        const Frame header = CommandHeader(kSettingsMessage, 1);
        for (std::uint32_t i = 0; i < afterHeader; ++i) {
            // A header with the data flag, and then nothing.
            stalled.push_back(Connect());
            ASSERT_EQ(SendHeader(stalled.back(), header, kLimitsTimeoutMs).result, 0u);
        }
        for (int i = 0; i < 16; ++i) {
            // Half a header.
            stalled.push_back(Connect());
            ASSERT_EQ(IPC_Send(stalled.back(), header.data(), 16, kLimitsTimeoutMs), 16);
        }
        std::vector<std::uint32_t> tricklers;
        for (int i = 0; i < 4; ++i) {
            // A block booked and sent a byte at a time.
            tricklers.push_back(Connect());
            ASSERT_EQ(Announce(tricklers.back(), 128u * 1024), 1u);
            const std::uint8_t byte = 1;
            ASSERT_EQ(IPC_Send(tricklers.back(), &byte, 1, kLimitsTimeoutMs), 1);
        }
        ASSERT_TRUE(service_->waitForConnectionCount(all + 1, 5s));
        for (std::uint32_t status = 2; status < 22; ++status) ASSERT_TRUE(Report(component, status)) << status;

        const auto stallsEnded = [&] {
            return service_->openConnectionCount() == 1 && service_->bookedBlockBytes() == 0;
        };
        if (phase.frameTimeoutMs > 10000) {
            EXPECT_EQ(service_->openConnectionCount(), all + 1);
            EXPECT_EQ(service_->bookedBlockBytes(), 4u * 128 * 1024);
            EXPECT_EQ(protocolErrors.load(), 0u);
        } else {
            const std::uint8_t byte = 2;
            for (int i = 0; i < 20 && !stallsEnded(); ++i) {
                for (std::uint32_t trickler : tricklers) IPC_Send(trickler, &byte, 1, kLimitsTimeoutMs);
                std::this_thread::sleep_for(50ms);
            }
            ASSERT_TRUE(Eventually(stallsEnded));
            // Each stalled frame or block is told; a header cut in half too.
            EXPECT_EQ(protocolErrors.load(), all);
            for (std::uint32_t peer : stalled) {
                Frame nothing{};
                EXPECT_EQ(IPC_Recv(peer, nothing.data(), 32, kLimitsTimeoutMs), -1);
            }
            const auto failed = service_->messages().matching(
                [](const ReceivedMessage& m) { return m.data == DataState::kFailed; });
            EXPECT_EQ(failed.size(), afterHeader + 4);
        }
        EXPECT_TRUE(Report(component, 22));

        for (std::uint32_t connection : connections_) IPC_CloseConnection(connection);
        connections_.clear();
        service_->stop();
    }
}

}  // namespace
}  // namespace vemo::service
