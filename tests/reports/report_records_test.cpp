#include "transport/protocol.h"
#include "vemo_client.h"

#include "tests/support/report_fixture.h"

#include <array>
#include <chrono>
#include <ctime>
#include <vector>

namespace vemo {
namespace {

using testing::Reports;
using Tags = std::vector<std::uint32_t>;

TEST_F(Reports, StatusWithAndWithoutPercentage)
{
    struct Case {
        std::uint32_t percentage;
        Tags tags;
    };
    // Field 1003 goes out only for 0 to 100. 0 is a real percentage and stays in, while 101 and
    // 0xFFFFFFFF drop the field but still send the status with result 1.
    const Case cases[] = {{0xFFFFFFFF, {1001, 1002, 0}},
                          {100, {1001, 1002, 1003, 0}},
                          {0, {1001, 1002, 1003, 0}},
                          {101, {1001, 1002, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percentage);
        t.acceptRequest();
        ASSERT_EQ(VemoClientSendStatusEx(4, c.percentage), 1u);
        const auto r = lastRequest();
        EXPECT_EQ(r.code(), kStatusMessage);
        EXPECT_EQ(GetU32(&r.header[12]), 60000u);
        EXPECT_EQ(GetU32(&r.header[16]), 1u);
        EXPECT_EQ(testing::FieldTags(r.view()), c.tags);
        EXPECT_EQ(testing::FieldText(r.view(), 1001), "task");
        EXPECT_EQ(testing::FieldU32(r.view(), 1002), 4u);
        if (c.percentage <= 100) {
            EXPECT_EQ(testing::FieldU32(r.view(), 1003), c.percentage);
        }
    }
}

TEST_F(Reports, NoConnectionStillStoresTheStatus)
{
    // Both 0 and 0xFFFFFFFE count as no connection. The call fails without touching the transport,
    // yet the status is kept: currentStatus() gives 3 after a send that returned 0.
    g_client.channel.adopt(0);
    EXPECT_EQ(VemoClientSendStatusEx(3, 50), 0u);
    EXPECT_EQ(g_client.currentStatus(), 3u);
    g_client.channel.adopt(0xFFFFFFFE);
    EXPECT_EQ(VemoClientSendStatistics("x"), 0u);
    EXPECT_TRUE(t.calls().empty());
}

TEST_F(Reports, RefusedHeaderSendsNoBlock)
{
    // A zero in the first answer ends the exchange after one send, the header.
    t.pushRecv(testing::ScriptedTransport::CommandAck(0));
    EXPECT_EQ(VemoClientSendStatus(1), 0u);
    EXPECT_EQ(t.sent().size(), 1u);
    // A block the service declines fails the report too.
    t.pushRecv(testing::ScriptedTransport::CommandAck());
    // Here the command is accepted and the zero comes in the second answer, so the failure arises
    // one step later than above.
    t.pushRecv(testing::ScriptedTransport::DataAck(0));
    EXPECT_EQ(VemoClientSendStatus(1), 0u);
}

TEST_F(Reports, StatisticsTexts)
{
    t.acceptRequest();
    ASSERT_EQ(VemoClientSendStatistics(nullptr), 1u);
    EXPECT_EQ(testing::FieldTags(lastRequest().view()), (Tags{1001, 0}));
    t.acceptRequest();
    ASSERT_EQ(VemoClientSendStatistics(""), 1u);
    // An empty text is not treated like null: field 1002 is present and one byte long, where null
    // leaves it out.
    EXPECT_EQ(FindField(lastRequest().view(), 1002).length(), 1u);
}

TEST_F(Reports, AlertRoad)
{
    {
        // The list goes out of scope before the first alert is sent, so the lookups below rely on
        // what the profile kept.
        const std::vector<testing::ListedAlert> alerts = {
            {0x00030005, 0, "first"}, {0x00040005, 1, "second"}, {0x00010007, 1, "third"}};
        g_client.profile.replaceFrom(testing::AttachRecord("task", &alerts).view());
    }
    // The first entry with number 5 is disabled: nothing goes out.
    EXPECT_EQ(VemoClientSendAlert(5, "text"), 0u);
    // The full number of a listed entry is refused as well, and so is 9, which no entry carries.
    EXPECT_EQ(VemoClientSendAlert(0x00030005, "text"), 0u);
    EXPECT_EQ(VemoClientSendAlert(9, "text"), 0u);
    EXPECT_TRUE(t.calls().empty());

    t.acceptRequest();
    ASSERT_EQ(VemoClientSendAlert(7, "found it"), 1u);
    auto r = lastRequest();
    EXPECT_EQ(r.code(), kAlertMessage);
    EXPECT_EQ(testing::FieldTags(r.view()), (Tags{1001, 1002, 1003, 1004, 1005, 0}));
    // The caller passes 7, the low half of the listed 0x00010007; the record carries the full
    // listed number and that entry's name, "third".
    EXPECT_EQ(testing::FieldU32(r.view(), 1001), 0x00010007u);
    EXPECT_EQ(testing::FieldText(r.view(), 1002), "third");
    EXPECT_EQ(testing::FieldU32(r.view(), 1003), 0u);
    EXPECT_EQ(testing::FieldText(r.view(), 1004), "found it");
    EXPECT_EQ(testing::FieldText(r.view(), 1005), "task");

    t.acceptRequest();
    ASSERT_EQ(VemoClientSendAlert(7, nullptr), 1u);
    // A null text drops 1004 alone; 1005 keeps its tag and does not move up.
    EXPECT_EQ(testing::FieldTags(lastRequest().view()), (Tags{1001, 1002, 1003, 1005, 0}));
}

struct LocalStamp {
    std::array<std::uint32_t, 7> fields{};
    std::uint32_t dayOfWeek = 0;
};

// The local time as the C library tells it.
LocalStamp LocalNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const std::tm local = *std::localtime(&seconds);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    auto u = [](long long v) { return static_cast<std::uint32_t>(v); };
    return {{u(local.tm_year + 1900), u(local.tm_mon + 1), u(local.tm_mday), u(local.tm_hour), u(local.tm_min),
             u(local.tm_sec > 59 ? 59 : local.tm_sec), u(ms)},
            u(local.tm_wday)};
}

TEST_F(Reports, EventCarriesLocalTime)
{
    t.acceptRequest();
    const LocalStamp before = LocalNow();
    ASSERT_EQ(VemoClientSendEvent(nullptr, 0xABCD), 1u);
    const LocalStamp after = LocalNow();
    const auto r = lastRequest();
    EXPECT_EQ(r.code(), kEventMessage);
    EXPECT_EQ(testing::FieldTags(r.view()), (Tags{1002, 1003, 1004, 0}));
    EXPECT_EQ(testing::FieldU32(r.view(), 1003), 0xABCDu);
    const Field time = FindField(r.view(), 1004);
    ASSERT_EQ(time.length(), 16u);
    auto word = [&](int i) { return static_cast<std::uint32_t>(time.data()[2 * i] | (time.data()[2 * i + 1] << 8)); };
    // Year, month, day, hour, minute, second, millisecond: between the
    // local times read around the call.
    const LocalStamp sent{{word(0), word(1), word(3), word(4), word(5), word(6), word(7)}, word(2)};
    EXPECT_LE(before.fields, sent.fields);
    EXPECT_LE(sent.fields, after.fields);
    EXPECT_TRUE(sent.dayOfWeek == before.dayOfWeek || sent.dayOfWeek == after.dayOfWeek) << sent.dayOfWeek;
}

TEST_F(Reports, RestartSettingsAndQuarantineRequests)
{
    t.acceptRequest();
    ASSERT_EQ(VemoClientNeedRestart(5), 1u);
    EXPECT_EQ(lastRequest().code(), kRestartMessage);
    EXPECT_EQ(testing::FieldTags(lastRequest().view()), (Tags{1001, 1002, 0}));
    EXPECT_EQ(testing::FieldU32(lastRequest().view(), 1002), 5u);

    t.acceptRequest();
    ASSERT_EQ(VemoClientUpdateSettings(nullptr, 10), 1u);
    EXPECT_EQ(lastRequest().code(), kSettingsMessage);
    EXPECT_EQ(testing::FieldTags(lastRequest().view()), (Tags{0}));
    t.acceptRequest();
    ASSERT_EQ(VemoClientUpdateSettings("abc", 3), 1u);
    EXPECT_EQ(FindField(lastRequest().view(), 1001).length(), 3u);

    t.acceptRequest();
    ASSERT_EQ(VemoClientPlaceFileToQuarantine("/a/b", ""), 1u);
    EXPECT_EQ(lastRequest().code(), kQuarantineMessage);
    EXPECT_EQ(testing::FieldTags(lastRequest().view()), (Tags{1001, 0}));
    t.acceptRequest();
    ASSERT_EQ(VemoClientPlaceFileToQuarantine("/a/b", "why"), 1u);
    EXPECT_EQ(testing::FieldText(lastRequest().view(), 1002), "why");

    const std::size_t before = t.calls().size();
    EXPECT_EQ(VemoClientPlaceFileToQuarantine("", "why"), 0u);
    EXPECT_EQ(VemoClientPlaceFileToQuarantine(nullptr, nullptr), 0u);
    EXPECT_EQ(t.calls().size(), before);
}

TEST_F(Reports, SendCommandAndWriteReportStrAnswer1AndSendNothing)
{
    EXPECT_EQ(VemoClientSendCommand(), 1u);
    EXPECT_EQ(VemoClientWriteReportStr(), 1u);
    EXPECT_TRUE(t.calls().empty());
    // Not even a channel is needed.
    PublishIpc(nullptr);
    EXPECT_EQ(VemoClientSendCommand(), 1u);
    EXPECT_EQ(VemoClientWriteReportStr(), 1u);
}

TEST_F(Reports, PassThroughReturnsTheTransportResult)
{
    char buffer[8] = {};
    t.pushSendResult(-2);
    EXPECT_EQ(VemoClientSendDataToVemo(5, buffer, 8, 10), -2);
    t.pushRecvResult(-1);
    EXPECT_EQ(VemoClientRecvDataFromVemo(5, buffer, 8, 10), -1);
    // With no transport published both calls give 0, which differs from the -2 and -1 handed
    // through unchanged above.
    PublishIpc(nullptr);
    EXPECT_EQ(VemoClientSendDataToVemo(5, buffer, 8, 10), 0);
    EXPECT_EQ(VemoClientRecvDataFromVemo(5, buffer, 8, 10), 0);
}

}  // namespace
}  // namespace vemo
