// Attaching a component: the task name its reports carry, re-attaching over
// a live or a dead connection, the service reconnecting, the status query.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/message_checks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace vemo::service::test {
namespace {

using AttachFlow = ComponentTest;

std::string TaskName()
{
    char name[256];
    std::memset(name, 'x', sizeof name);
    VemoClientGetTaskName(name);
    return std::string(name, strnlen(name, sizeof name));
}

TEST_F(AttachFlow, ReportsCarryTheTaskNameGivenAtAttach)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    EXPECT_EQ(TaskName(), "");
    // The kind 1 callback comes after the attach's statistics message.
    std::atomic<int> statisticsBeforeCallback{-1};
    SetCallbackHook(1, [&](std::uint32_t, const void*) {
        statisticsBeforeCallback = static_cast<int>(service_.messages().matching(WithCode(kStatisticsMessage)).size());
    });

    ReceivedMessage statistics;
    ASSERT_NO_FATAL_FAILURE(Attach("nightly-scan", {}, &statistics));
    ExpectWholeRecord(statistics);
    ExpectRequestHeader(statistics, kStatisticsMessage, kRequestFourthWord);
    ExpectFields(statistics, {{1001, TextBytes("nightly-scan")}, {1002, TextBytes("")}});
    ASSERT_TRUE(Eventually([&] { return statisticsBeforeCallback.load() >= 0; }));
    EXPECT_EQ(statisticsBeforeCallback.load(), 1);
    EXPECT_EQ(TaskName(), "nightly-scan");

    const CallbackCall attach = CallbackCalls().back();
    EXPECT_EQ(attach.kind, 1u);
    EXPECT_NE(attach.connection, 0u);
    EXPECT_EQ(attach.data.text(1003), "nightly-scan");

    std::size_t from = Mark();
    ASSERT_EQ(VemoClientSendStatusEx(5, 40), 1u);
    ASSERT_EQ(VemoClientSendStatistics("counted 3"), 1u);
    const auto reports =
        service_.messages().waitForMatching([](const ReceivedMessage&) { return true; }, 2, kWait, from);
    ASSERT_TRUE(reports);
    ExpectRequestHeader((*reports)[0], kStatusMessage, kRequestFourthWord);
    ExpectFields((*reports)[0], {{1001, TextBytes("nightly-scan")}, {1002, U32Bytes(5)}, {1003, U32Bytes(40)}});
    ExpectFields((*reports)[1], {{1001, TextBytes("nightly-scan")}, {1002, TextBytes("counted 3")}});
    EXPECT_EQ(service_.connectionCount(), 1u);
}

TEST_F(AttachFlow, ReattachOverLiveConnectionProbesItAndReportsStatus6)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach("first"));
    const std::size_t from = Mark();
    ASSERT_NO_FATAL_FAILURE(Attach("second"));

    const auto messages = service_.messages().snapshot();
    ASSERT_EQ(messages.size(), from + 3);
    const ReceivedMessage& probe = messages[from];
    const ReceivedMessage& status = messages[from + 1];
    const ReceivedMessage& statistics = messages[from + 2];
    EXPECT_TRUE(probe.isProbe());
    EXPECT_EQ(probe.dataFlag, 0u);
    EXPECT_EQ(probe.answer, HeaderAnswer::kAccepted);
    EXPECT_EQ(status.code, kStatusMessage);
    ExpectWholeRecord(status);
    // The status already carries the new task name.
    ExpectFields(status, {{1001, TextBytes("second")}, {1002, U32Bytes(6)}});
    EXPECT_EQ(statistics.code, kStatisticsMessage);
    for (const ReceivedMessage& message : {probe, status, statistics}) EXPECT_EQ(message.connection, 1u);
    EXPECT_EQ(service_.connectionCount(), 1u);
    EXPECT_EQ(link_.queryStatus(), 6u);
}

TEST_F(AttachFlow, ReattachAfterServiceDroppedConnectionOpensNewOne)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach("first"));
    service_.closeAllConnections();
    ASSERT_TRUE(Eventually([&] { return service_.openConnectionCount() == 0; }));

    const std::size_t from = Mark();
    ReceivedMessage statistics;
    ASSERT_NO_FATAL_FAILURE(Attach("second", {}, &statistics));
    EXPECT_EQ(service_.connectionCount(), 2u);
    EXPECT_EQ(statistics.connection, 2u);
    // Nothing reached the service but the statistics: no probe got through,
    // and a new connection reports no status.
    EXPECT_EQ(service_.messages().count(), from + 1);

    ASSERT_EQ(VemoClientSendStatus(7), 1u);
    ReceivedMessage status;
    ASSERT_NO_FATAL_FAILURE(NextMessage(kStatusMessage, from, status));
    EXPECT_EQ(status.connection, 2u);
    EXPECT_EQ(status.u32(1002), 7u);
}

// A component thread reports all the time while the service re-attaches
// over connections it dropped: its reports wait through each attach, and
// still every new connection hears the statistics first, so the service
// learns the task from it before anything else.
TEST_F(AttachFlow, StatisticsComeFirstOnANewConnectionWhileAThreadReports)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach("first"));
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> delivered{0};
    std::atomic<std::int64_t> longestMs{0};
    std::thread reporter([&] {
        while (!stop.load()) {
            const auto start = std::chrono::steady_clock::now();
            if (VemoClientSendStatus(7) == 1) ++delivered;
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (took.count() > longestMs.load()) longestMs = took.count();
        }
    });

    for (std::uint32_t connection = 2; connection <= 4; ++connection) {
        SCOPED_TRACE(connection);
        const std::uint32_t before = delivered.load();
        ASSERT_TRUE(Eventually([&] { return delivered.load() > before; })) << "the reporter is not reporting";
        service_.closeAllConnections();
        ASSERT_TRUE(Eventually([&] { return service_.openConnectionCount() == 0; }));

        const std::size_t from = Mark();
        const std::string task = "round " + std::to_string(connection);
        ASSERT_NO_FATAL_FAILURE(Attach(task));
        const auto onNew = [connection](const ReceivedMessage& m) { return m.connection == connection; };
        // Reports that waited through the attach follow it on the new connection.
        const auto first = service_.messages().waitForMatching(onNew, 2, kWait, from);
        ASSERT_TRUE(first);
        EXPECT_EQ((*first)[0].code, kStatisticsMessage);
        ExpectFields((*first)[0], {{1001, TextBytes(task)}, {1002, TextBytes("")}});
        // Built before it waited, it may still carry the task before the attach.
        EXPECT_EQ((*first)[1].code, kStatusMessage);
        ExpectWholeRecord((*first)[1]);
        EXPECT_EQ((*first)[1].u32(1002), 7u);
    }
    stop = true;
    reporter.join();
    // A report that waited through the connect and its pause of a second.
    EXPECT_GE(longestMs.load(), 500);
}

TEST_F(AttachFlow, ServiceThatReconnectsIsServedAgain)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    for (std::size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(Attach("round"));
        link_.close();
        ASSERT_TRUE(WaitForCallbacks(11, round, kWait));
        EXPECT_EQ(VemoClientIsComponentWorksWithVemo(), 0u);
        EXPECT_EQ(CallbackCalls().back().attached, 0u);
        // The service connection outlives the inbound one.
        EXPECT_EQ(VemoClientSendStatus(3), 1u);
    }
    ASSERT_EQ(DoneComponent(), 1u);
    const auto kinds = CallbackKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 11u), 2);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 10u), 1);
}

TEST_F(AttachFlow, StatusQueryAnswersTheLastStatusGiven)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_TRUE(link_.connect(kComponentServer));
    DecodedRecord reply;
    EXPECT_EQ(link_.queryStatus(&reply), 0u) << "a fresh process's status";
    EXPECT_EQ(reply.code, kStatusQueryCommand);
    EXPECT_EQ(reply.tags(), std::vector<std::uint32_t>{1001});

    // Not attached: the report fails, the status still counts.
    EXPECT_EQ(VemoClientSendStatusEx(5, 101), 0u);
    EXPECT_EQ(link_.queryStatus(), 5u);
    EXPECT_EQ(VemoClientSendStatus(0), 0u);
    EXPECT_EQ(link_.queryStatus(), 0u);
    EXPECT_EQ(CallbackCount(5), 0u);
    EXPECT_EQ(service_.messages().count(), 0u);
}

TEST_F(AttachFlow, AttachWithoutKind1CallbackDoesNothing)
{
    VemoClientRegisterClientCallback(1, nullptr);
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_TRUE(link_.connect(kComponentServer));
    ASSERT_EQ(link_.attach("ignored", {{5, 1, "five"}}), 0u);
    // Commands on one connection are handled in order: once the query is
    // answered, the attach was handled.
    EXPECT_EQ(link_.queryStatus(), 0u);
    EXPECT_EQ(VemoClientIsComponentWorksWithVemo(), 0u);
    EXPECT_EQ(TaskName(), "");
    EXPECT_EQ(VemoClientSendAlert(5, "x"), 0u);
    EXPECT_EQ(service_.connectionCount(), 0u);
    EXPECT_EQ(service_.messages().count(), 0u);
}

TEST_F(AttachFlow, ComponentRunsASecondCycleAfterDone)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach("first cycle"));
    ASSERT_EQ(DoneComponent(), 1u);
    link_.close();

    ASSERT_NO_FATAL_FAILURE(InitComponent());
    EXPECT_EQ(TaskName(), "");
    ASSERT_NO_FATAL_FAILURE(Attach("second cycle"));
    const std::size_t from = Mark();
    ASSERT_EQ(VemoClientSendStatus(8), 1u);
    ReceivedMessage status;
    ASSERT_NO_FATAL_FAILURE(NextMessage(kStatusMessage, from, status));
    EXPECT_EQ(status.text(1001), "second cycle");
    EXPECT_EQ(service_.connectionCount(), 2u);
    const auto kinds = CallbackKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 9u), 2);
}

}  // namespace
}  // namespace vemo::service::test
