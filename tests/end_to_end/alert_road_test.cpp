// The road of an alert: from the number the component raises it by, through
// the table the service's attach gave, to the record the service receives.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/message_checks.h"

namespace vemo::service::test {
namespace {

using AlertRoad = ComponentTest;

// Both tests attach with this list. The first value of an entry is its whole id, and the component
// raises the alert by the low 16 bits: 0x00030005 goes by 5, while 0x00010004 and 0x00020004 share
// 4.
const std::vector<ListedAlert> kAlerts = {
    {0x00030005, 1, "five with high bits"},
    {7, 0, "seven disabled"},
    // Same alert number: the first entry wins, though it is disabled.
    {0x00010004, 0, "four first"},
    {0x00020004, 1, "four second"},
    // Any non-zero flag enables.
    {9, 2, "nine"},
};

TEST_F(AlertRoad, EnabledAlertsTravelWithTheirWholeIdAndFieldsInOrder)
{
    constexpr std::uint32_t kId = 0x0BADF00D;
    ASSERT_NO_FATAL_FAILURE(InitComponent(nullptr, nullptr, kId));
    ASSERT_NO_FATAL_FAILURE(Attach("alert-task", kAlerts));

    struct Sent {
        std::uint32_t number;
        const char* text;
        std::vector<ExpectedField> fields;
    };
    // Field 1001 has to carry the whole id even though the alert is raised by 5. A null text
    // leaves field 1004 out, while an empty text sends the field with nothing in it.
    const Sent sent[] = {
        {5,
         "found it",
         {{1001, U32Bytes(0x00030005)},
          {1002, TextBytes("five with high bits")},
          {1003, U32Bytes(kId)},
          {1004, TextBytes("found it")},
          {1005, TextBytes("alert-task")}}},
        {9,
         nullptr,
         {{1001, U32Bytes(9)}, {1002, TextBytes("nine")}, {1003, U32Bytes(kId)}, {1005, TextBytes("alert-task")}}},
        {5,
         "",
         {{1001, U32Bytes(0x00030005)},
          {1002, TextBytes("five with high bits")},
          {1003, U32Bytes(kId)},
          {1004, TextBytes("")},
          {1005, TextBytes("alert-task")}}},
    };
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.number);
        // Taken before the send, so the wait finds this round's alert; the first and third rounds
        // both raise 5 and would otherwise be mixed up.
        const std::size_t from = Mark();
        ASSERT_EQ(VemoClientSendAlert(s.number, s.text), 1u);
        ReceivedMessage alert;
        ASSERT_NO_FATAL_FAILURE(NextMessage(kAlertMessage, from, alert));
        ExpectRequestHeader(alert, kAlertMessage, kRequestFourthWord);
        ExpectWholeRecord(alert);
        ExpectFields(alert, s.fields);
    }

    // The number is matched as given, not cut to 16 bits first; otherwise 0x00030005 would find
    // the entry for 5.
    const struct {
        const char* name;
        std::uint32_t number;
    } refused[] = {
        {"disabled", 7},
        {"first of a shared number is disabled", 4},
        {"not listed", 8},
        {"the whole id is no alert number", 0x00030005},
    };
    const std::size_t from = Mark();
    for (const auto& r : refused) EXPECT_EQ(VemoClientSendAlert(r.number, "x"), 0u) << r.name;
    // Nothing went out for them: the next message is the marker.
    ASSERT_EQ(VemoClientSendStatistics("marker"), 1u);
    ASSERT_TRUE(service_.messages().waitForCount(from + 1, kWait));
    const auto messages = service_.messages().snapshot();
    // A refused alert that went out anyway would either raise this count or sit at index from in
    // the marker's place.
    ASSERT_EQ(messages.size(), from + 1);
    EXPECT_EQ(messages[from].text(1002), "marker");
}

TEST_F(AlertRoad, AttachWithoutAlertListKeepsTheTableAndANewListReplacesIt)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach("first", kAlerts));
    ASSERT_TRUE(link_.connected());
    std::size_t from = Mark();
    ASSERT_EQ(link_.attachWith(BuildAttachRecord("second", std::nullopt)), 0u);
    ReceivedMessage statistics;
    ASSERT_NO_FATAL_FAILURE(NextMessage(kStatisticsMessage, from, statistics));
    EXPECT_EQ(statistics.text(1001), "second");
    EXPECT_EQ(VemoClientSendAlert(9, "kept"), 1u);

    // The earlier statistics message says "second" too. With the old mark it would match again,
    // and the checks could run before this attach was handled.
    from = Mark();
    // The new list holds 7 alone, now enabled. It replaces the table instead of merging into it,
    // so 9 has to be refused afterwards.
    ASSERT_EQ(link_.attachWith(BuildAttachRecord(std::nullopt, std::vector<ListedAlert>{{7, 1, "seven now on"}})), 0u);
    ASSERT_NO_FATAL_FAILURE(NextMessage(kStatisticsMessage, from, statistics));
    // No task name in the record: the old one stays.
    EXPECT_EQ(statistics.text(1001), "second");
    EXPECT_EQ(VemoClientSendAlert(9, "gone"), 0u);
    from = Mark();
    ASSERT_EQ(VemoClientSendAlert(7, "on"), 1u);
    ReceivedMessage alert;
    ASSERT_NO_FATAL_FAILURE(NextMessage(kAlertMessage, from, alert));
    EXPECT_EQ(alert.text(1002), "seven now on");
}

}  // namespace
}  // namespace vemo::service::test
