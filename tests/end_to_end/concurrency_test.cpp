// Many component threads report at once while the service drives the
// component: every record reaches the service whole and in its thread's
// order, none lost, none mixed with another.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/message_checks.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace vemo::service::test {
namespace {

using ConcurrentReports = ComponentTest;

constexpr std::uint32_t kThreads = 8;
// Must not exceed 1000, since Value gives each thread a span of 1000 numbers.
constexpr std::uint32_t kReportsPerThread = 50;
constexpr const char* kParallelTask = "parallel";

// Report i of thread t: a status, a statistics or an event, by turns, each
// carrying t and i.
std::uint32_t Value(std::uint32_t thread, std::uint32_t i) { return thread * 1000 + i; }

// The text form of the same pair: thread 3, report 7 gives t3-7, which Identify reads back with
// sscanf.
std::string Label(std::uint32_t thread, std::uint32_t i)
{
    return "t" + std::to_string(thread) + "-" + std::to_string(i);
}

// The kind follows from i alone, so the test can tell from an index which message code to expect.
// With i below 50 here, i % 101 is i itself.
std::uint32_t SendReport(std::uint32_t thread, std::uint32_t i)
{
    switch (i % 3) {
    case 0: return VemoClientSendStatusEx(Value(thread, i), i % 101);
    case 1: return VemoClientSendStatistics(Label(thread, i).c_str());
    default: return VemoClientSendEvent(Label(thread, i).c_str(), Value(thread, i));
    }
}

// The thread and index a report carries, checked against its kind.
bool Identify(const ReceivedMessage& message, std::uint32_t& thread, std::uint32_t& i)
{
    std::uint32_t value = 0;
    if (message.code == kStatusMessage) {
        // A missing field becomes 0xFFFFFFFF, whose thread part 4294967 fails the range check at
        // the end.
        value = message.u32(1002).value_or(0xFFFFFFFF);
    } else if (message.code == kEventMessage) {
        value = message.u32(1003).value_or(0xFFFFFFFF);
    } else {
        const std::string label = message.text(1002).value_or("");
        unsigned t = 0;
        unsigned n = 0;
        if (std::sscanf(label.c_str(), "t%u-%u", &t, &n) != 2) return false;
        value = Value(t, n);
    }
    // Undoes Value: 3042 gives thread 3 and report 42.
    thread = value / 1000;
    i = value % 1000;
    return thread < kThreads && i < kReportsPerThread;
}

TEST_F(ConcurrentReports, ReportsFromManyThreadsArriveWholeAndInOrder)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach(kParallelTask));
    // Taken after Attach, so the statistics message the attach sends is not counted among the
    // reports.
    const std::size_t from = Mark();

    std::atomic<std::uint32_t> failedReports{0};
    std::atomic<bool> reportersDone{false};
    std::vector<std::thread> reporters;
    for (std::uint32_t t = 0; t < kThreads; ++t) {
        reporters.emplace_back([t, &failedReports] {
            for (std::uint32_t i = 0; i < kReportsPerThread; ++i) {
                if (SendReport(t, i) != 1) ++failedReports;
            }
        });
    }
    // Meanwhile the service drives the component over its own server.
    std::uint32_t forwarded = 0;
    std::uint32_t failedCommands = 0;
    std::set<std::uint32_t> statusesSeen;
    // forwarded, failedCommands and statusesSeen are plain variables: the driver alone touches
    // them until it is joined, and the checks read them afterwards.
    std::thread driver([&] {
        while (!reportersDone.load()) {
            const auto status = link_.queryStatus();
            if (status) {
                statusesSeen.insert(*status);
            } else {
                ++failedCommands;
            }
            // The command carries the number of successes so far, so the accepted ones are
            // numbered 0, 1, 2 and so on, and the end of the test can check them against a simple
            // counter.
            if (link_.forward(kForwardedCommand3, RecordWriter(0).u32(1001, forwarded).finish()) == 0) {
                ++forwarded;
            } else {
                ++failedCommands;
            }
        }
    });
    for (std::thread& reporter : reporters) reporter.join();
    // Set only after the reporters are joined, so the driver keeps commands coming for as long as
    // a reporter is still sending.
    reportersDone = true;
    driver.join();

    EXPECT_EQ(failedReports.load(), 0u);
    EXPECT_EQ(failedCommands, 0u);
    EXPECT_GT(forwarded, 0u);
    ASSERT_TRUE(WaitForCallbacks(3, forwarded, kWait));
    // Every status the component answered with was one it had been given.
    for (std::uint32_t status : statusesSeen) {
        // Status 0 needs no check: it is also Value(0, 0), the first report of thread 0.
        if (status == 0) continue;
        // Statuses are sent only for i divisible by 3, so 3042 passes (42 % 3 is 0) and 3043 would
        // not.
        EXPECT_TRUE(status / 1000 < kThreads && status % 1000 < kReportsPerThread && status % 1000 % 3 == 0) << status;
    }

    constexpr std::size_t kTotal = kThreads * kReportsPerThread;
    ASSERT_TRUE(service_.messages().waitForCount(from + kTotal, kWait));
    const auto messages = service_.messages().snapshot();
    // Waiting for 400 more messages shows that none is missing; the exact size also rules out
    // extras.
    ASSERT_EQ(messages.size(), from + kTotal);
    std::map<std::uint32_t, std::vector<std::uint32_t>> order;
    for (std::size_t m = from; m < messages.size(); ++m) {
        const ReceivedMessage& message = messages[m];
        SCOPED_TRACE(m);
        ExpectWholeRecord(message);
        std::uint32_t t = 0;
        std::uint32_t i = 0;
        ASSERT_TRUE(Identify(message, t, i));
        const std::uint32_t codes[] = {kStatusMessage, kStatisticsMessage, kEventMessage};
        ASSERT_EQ(message.code, codes[i % 3]);
        switch (i % 3) {
        case 0:
            ExpectFields(message, {{1001, TextBytes(kParallelTask)}, {1002, U32Bytes(Value(t, i))}, {1003, U32Bytes(i % 101)}});
            break;
        case 1: ExpectFields(message, {{1001, TextBytes(kParallelTask)}, {1002, TextBytes(Label(t, i))}}); break;
        default:
            // An event leads with its own text and has the task name second, the other way round
            // from the two kinds above. Of field 1004 only the length is checked.
            ASSERT_EQ(message.tags(), (std::vector<std::uint32_t>{1001, 1002, 1003, 1004}));
            EXPECT_EQ(message.text(1001), Label(t, i));
            EXPECT_EQ(message.text(1002), kParallelTask);
            EXPECT_EQ(message.raw(1004)->size(), 16u);
        }
        order[t].push_back(i);
    }
    std::vector<std::uint32_t> all(kReportsPerThread);
    for (std::uint32_t i = 0; i < kReportsPerThread; ++i) all[i] = i;
    // Comparing with 0 to 49 catches a lost, doubled or reordered report of a thread in one step.
    for (std::uint32_t t = 0; t < kThreads; ++t) EXPECT_EQ(order[t], all) << "thread " << t;

    // The forwarded commands arrived in order, each with its own data.
    std::uint32_t next = 0;
    for (const CallbackCall& call : CallbackCalls()) {
        if (call.kind == 3) {
            EXPECT_EQ(call.data.u32(1001), next++);
        }
    }
}

}  // namespace
}  // namespace vemo::service::test
