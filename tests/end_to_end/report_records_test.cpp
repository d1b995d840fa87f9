// The records of the one-way reports as the service receives them, the
// final status of done, and reports against a service that misbehaves.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/message_checks.h"

#include "transport/wire.h"

#include <ctime>
#include <functional>
#include <tuple>

namespace vemo::service::test {
namespace {

using ReportRecords = ComponentTest;

// Given to Attach and expected back as a text: in field 1001 of the status, statistics and restart
// messages, in field 1002 of events.
constexpr const char* kReportTask = "report-task";

TEST_F(ReportRecords, EachReportSendsItsFieldsInOrder)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach(kReportTask));
    // Static, so the lambda below can use it without a capture. The 0 in the middle shows that the
    // block travels by its size and does not end at a zero byte.
    static const std::uint8_t kSettings[] = {1, 2, 3, 0, 5};
    struct Case {
        const char* name;
        std::function<std::uint32_t()> report;
        std::uint32_t code;
        std::vector<ExpectedField> fields;
    };
    // The percentage is sent from 0 to 100, both ends included; 101 drops field 1003 but the
    // report still succeeds. An empty second text likewise drops its field. The settings and
    // quarantine messages carry no task name.
    const Case cases[] = {
        {"status",
         [] { return VemoClientSendStatus(4); },
         kStatusMessage,
         {{1001, TextBytes(kReportTask)}, {1002, U32Bytes(4)}}},
        {"status at 100%",
         [] { return VemoClientSendStatusEx(7, 100); },
         kStatusMessage,
         {{1001, TextBytes(kReportTask)}, {1002, U32Bytes(7)}, {1003, U32Bytes(100)}}},
        {"status at 0%",
         [] { return VemoClientSendStatusEx(7, 0); },
         kStatusMessage,
         {{1001, TextBytes(kReportTask)}, {1002, U32Bytes(7)}, {1003, U32Bytes(0)}}},
        {"status past 100%",
         [] { return VemoClientSendStatusEx(7, 101); },
         kStatusMessage,
         {{1001, TextBytes(kReportTask)}, {1002, U32Bytes(7)}}},
        {"statistics without text",
         [] { return VemoClientSendStatistics(nullptr); },
         kStatisticsMessage,
         {{1001, TextBytes(kReportTask)}}},
        {"restart",
         [] { return VemoClientNeedRestart(5); },
         kRestartMessage,
         {{1001, TextBytes(kReportTask)}, {1002, U32Bytes(5)}}},
        {"settings",
         [] { return VemoClientUpdateSettings(kSettings, sizeof kSettings); },
         kSettingsMessage,
         {{1001, std::vector<std::uint8_t>(kSettings, kSettings + sizeof kSettings)}}},
        {"settings without block", [] { return VemoClientUpdateSettings(nullptr, 0); }, kSettingsMessage, {}},
        {"quarantine",
         [] { return VemoClientPlaceFileToQuarantine("/srv/in/file.bin", "by rule 12"); },
         kQuarantineMessage,
         {{1001, TextBytes("/srv/in/file.bin")}, {1002, TextBytes("by rule 12")}}},
        {"quarantine with empty second text",
         [] { return VemoClientPlaceFileToQuarantine("/srv/in/x", ""); },
         kQuarantineMessage,
         {{1001, TextBytes("/srv/in/x")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the call, the mark is the index the next message will get: with 3 messages
        // so far, the wait is for a count of 4 and the new one is snapshot()[3].
        const std::size_t from = Mark();
        ASSERT_EQ(c.report(), 1u);
        ASSERT_TRUE(service_.messages().waitForCount(from + 1, kWait));
        const ReceivedMessage message = service_.messages().snapshot()[from];
        ExpectRequestHeader(message, c.code, kRequestFourthWord);
        ExpectWholeRecord(message);
        ExpectFields(message, c.fields);
    }

    // Refused before anything is built: nothing reaches the service.
    const std::size_t from = Mark();
    EXPECT_EQ(VemoClientPlaceFileToQuarantine("", "why"), 0u);
    EXPECT_EQ(VemoClientPlaceFileToQuarantine(nullptr, nullptr), 0u);
    // These two return 1 although they send nothing, which the count at the end confirms.
    EXPECT_EQ(VemoClientSendCommand(), 1u);
    EXPECT_EQ(VemoClientWriteReportStr(), 1u);
    // A report that is sure to arrive serves as the marker. Once it is there, a message from the
    // calls above would have raised the count past from + 1, so no fixed sleep is needed.
    ASSERT_EQ(VemoClientSendStatistics("marker"), 1u);
    ASSERT_TRUE(service_.messages().waitForCount(from + 1, kWait));
    EXPECT_EQ(service_.messages().snapshot().back().text(1002), "marker");
    EXPECT_EQ(service_.messages().count(), from + 1);
}

// The parts of a local time that the event's 16 bytes must agree with.
using TimeOfDay = std::tuple<int, int, int, int, int, int>;

// Year comes first and second last, so comparing two tuples compares the times: 10:59:59 is less
// than 11:00:00.
TimeOfDay LocalNow()
{
    // The precise clock, as the stamp's: time() may lag it by a tick.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // localtime returns a pointer to storage it reuses, so the value is copied at once.
    const std::tm local = *std::localtime(&now);
    // tm_year counts from 1900 and tm_mon from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

TEST_F(ReportRecords, EventsCarryTheLocalTimeOfTheCall)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach(kReportTask));
    for (const char* text : {"virus database updated", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(text != nullptr ? text : "null text");
        const std::size_t from = Mark();
        // The two readings enclose the call, so the stamp is checked exactly even when a second
        // turns over in between.
        const TimeOfDay before = LocalNow();
        ASSERT_EQ(VemoClientSendEvent(text, 0xCAFE), 1u);
        const TimeOfDay after = LocalNow();
        ReceivedMessage event;
        ASSERT_NO_FATAL_FAILURE(NextMessage(kEventMessage, from, event));
        ExpectRequestHeader(event, kEventMessage, kRequestFourthWord);
        ExpectWholeRecord(event);
        // A null text leaves out field 1001 only; the other fields keep their tags.
        const std::vector<std::uint32_t> tags = text != nullptr ? std::vector<std::uint32_t>{1001, 1002, 1003, 1004}
                                                                : std::vector<std::uint32_t>{1002, 1003, 1004};
        ASSERT_EQ(event.tags(), tags);
        if (text != nullptr) {
            EXPECT_EQ(event.raw(1001), TextBytes(text));
        }
        EXPECT_EQ(event.raw(1002), TextBytes(kReportTask));
        EXPECT_EQ(event.u32(1003), 0xCAFEu);

        const auto time = event.raw(1004);
        // The tag check above has established that field 1004 is there, so time can be
        // dereferenced.
        ASSERT_EQ(time->size(), 16u);
        // Reads the i-th 16-bit word, low byte first: the bytes E8 07 give 0x07E8, which is 2024.
        auto word = [&](int i) { return (*time)[2 * i] | ((*time)[2 * i + 1] << 8); };
        // Word 2, the day of the week, and word 7, the milliseconds, have no counterpart in
        // TimeOfDay, so they are checked for range only.
        const TimeOfDay stamped{word(0), word(1), word(3), word(4), word(5), word(6)};
        EXPECT_LE(before, stamped);
        EXPECT_LE(stamped, after);
        EXPECT_LE(word(2), 6) << "day of the week";
        EXPECT_LE(word(7), 999) << "milliseconds";
    }
}

// The first value is the status sent before done, where 0 means that none is sent; the second is
// the status done must report.
class DoneFinalStatus : public ComponentTest,
                        public ::testing::WithParamInterface<std::tuple<std::uint32_t, std::uint32_t>> {};

TEST_P(DoneFinalStatus, DoneReportsTheLastStatusOr2)
{
    const auto [last, reported] = GetParam();
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach(kReportTask));
    if (last != 0) {
        ASSERT_EQ(VemoClientSendStatus(last), 1u);
    }
    // Marked after the status above was sent, so that NextMessage finds the one from done and not
    // the earlier one.
    const std::size_t from = Mark();
    ASSERT_EQ(DoneComponent(), 1u);
    ReceivedMessage status;
    ASSERT_NO_FATAL_FAILURE(NextMessage(kStatusMessage, from, status));
    ExpectFields(status, {{1001, TextBytes(kReportTask)}, {1002, U32Bytes(reported)}});
    // Done closes its connection to the service.
    EXPECT_TRUE(Eventually([&] { return service_.openConnectionCount() == 0; }));
}

// No status and status 5 both end as 2, while 3 and 9 are reported unchanged.
INSTANTIATE_TEST_SUITE_P(LastStatus, DoneFinalStatus,
                         ::testing::Values(std::make_tuple(0u, 2u), std::make_tuple(5u, 2u), std::make_tuple(3u, 3u),
                                           std::make_tuple(9u, 9u)));

// The steps share one connection and build on each other: each switch is turned off again before
// the next step, and the dropped connection comes last because it needs a new attach.
TEST_F(ReportRecords, ServiceThatRefusesOrDropsFailsTheReport)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach(kReportTask));

    // A declined header: no block follows.
    service_.declineCommand(kStatusMessage, true);
    std::size_t from = Mark();
    EXPECT_EQ(VemoClientSendStatus(1), 0u);
    ReceivedMessage declined;
    ASSERT_NO_FATAL_FAILURE(NextMessage(kStatusMessage, from, declined));
    EXPECT_EQ(declined.answer, HeaderAnswer::kDeclined);
    // The header was recorded all the same, but no data state follows from it.
    EXPECT_EQ(declined.data, DataState::kNone);
    service_.declineCommand(kStatusMessage, false);
    // The same report succeeds as soon as the service accepts it, so a declined header does not
    // cost the connection.
    EXPECT_EQ(VemoClientSendStatus(1), 1u);

    // A declined data header: the block is not sent.
    service_.declineDataHeaders(true);
    from = Mark();
    EXPECT_EQ(VemoClientSendStatistics("refused"), 0u);
    ReceivedMessage refused;
    ASSERT_NO_FATAL_FAILURE(NextMessage(kStatisticsMessage, from, refused));
    // One stage later than above: the request header was accepted and the data header was
    // declined.
    EXPECT_EQ(refused.data, DataState::kDeclined);
    EXPECT_TRUE(refused.block.empty());
    service_.declineDataHeaders(false);

    // A slow service is waited for.
    service_.stallFor(500ms);
    // The report returns 1 in spite of the half second of stalling, so a delay of that length is
    // not taken for a failure.
    EXPECT_EQ(VemoClientSendStatistics("late"), 1u);

    // A dropped connection fails this report and the ones after it, until
    // an attach opens a new one.
    service_.closeOnNextHeader();
    EXPECT_EQ(VemoClientSendStatus(2), 0u);
    // The service was told to close only once, so this second failure comes from the lost
    // connection: a report does not reconnect by itself.
    EXPECT_EQ(VemoClientSendStatus(2), 0u);
    ASSERT_NO_FATAL_FAILURE(Attach(kReportTask));
    // One connection from the first attach and one from the second, so the declines and the stall
    // above opened none.
    EXPECT_EQ(service_.connectionCount(), 2u);
    EXPECT_EQ(VemoClientSendStatus(2), 1u);
}

}  // namespace
}  // namespace vemo::service::test
