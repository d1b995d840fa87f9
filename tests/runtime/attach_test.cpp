#include "runtime/attach.h"
#include "runtime/client_state.h"
#include "transport/frame.h"
#include "transport/protocol.h"
#include "transport/record_builder.h"
#include "transport/wire.h"

#include "tests/support/scripted_transport.h"
#include "tests/support/wire_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vemo {
namespace {

using testing::Bytes;
using testing::ScriptedTransport;

struct Alert {
    std::uint32_t id;
    std::uint32_t enabled;
    const char* name;  // null: entry without field 1003
};

Bytes BuildAttachRecord(const char* taskName, const std::vector<Alert>* alerts)
{
    RecordBuilder* list = CreateRecord(1, 0, 0);
    if (alerts) {
        for (const Alert& a : *alerts) {
            RecordBuilder* entry = CreateRecord(2, 0, 0);
            AddU32Field(entry, 1001, a.id);
            AddU32Field(entry, 1002, a.enabled);
            AddStringField(entry, 1003, a.name);
            Bytes e = testing::TakeRecord(FinishRecord(entry));
            AddField(list, 1001, e.data(), static_cast<std::uint32_t>(e.size()));
        }
    }
    Bytes l = testing::TakeRecord(FinishRecord(list));
    RecordBuilder* b = CreateRecord(0xFF220001, 0, 0);
    AddStringField(b, 1003, taskName);
    if (alerts) AddField(b, 1004, l.data(), static_cast<std::uint32_t>(l.size()));
    return testing::TakeRecord(FinishRecord(b));
}

class Attach : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_client.channel.setUp();
        g_client.channel.reset();
        g_client.attached.store(0);
        g_client.profile.clearAlerts();
        g_client.profile.clearTaskName();
    }
    void TearDown() override { g_client.channel.tearDown(); }

    std::uint32_t attach(const Bytes& record) { return AttachToService(ViewRecord(record.data(), record.size())); }

    ScriptedTransport t;
};

TEST_F(Attach, FirstAttachConnectsWithoutStatus)
{
    t.setConnectResult(0x44);
    EXPECT_EQ(attach(BuildAttachRecord("scan", nullptr)), 1u);
    EXPECT_EQ(g_client.channel.connection(), 0x44u);
    EXPECT_EQ(g_client.attached.load(), 1u);
    const auto calls = t.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "connect:zulvemo_ipc");
    EXPECT_EQ(calls[0].timeoutMs, 20000u);
    char task[kTaskNameSize];
    g_client.profile.copyTaskName(task);
    EXPECT_STREQ(task, "scan");
}

TEST_F(Attach, LiveOldConnectionIsProbedAndReportsSix)
{
    g_client.channel.adopt(0x33);
    t.pushRecv(ScriptedTransport::CommandAck());  // the probe
    t.acceptRequest();                            // the status report
    EXPECT_EQ(attach(BuildAttachRecord("again", nullptr)), 1u);
    EXPECT_EQ(g_client.channel.connection(), 0x33u);
    EXPECT_EQ(g_client.currentStatus.load(), 6u);
    const auto sent = t.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(GetU32(&sent[0][4]), 0u);    // probe code
    EXPECT_EQ(GetU32(&sent[0][16]), 0u);   // no data
    EXPECT_EQ(GetU32(&sent[1][4]), 0xFF110001u);
    const RecordView status = ViewRecord(sent[3].data(), sent[3].size());
    EXPECT_EQ(testing::FieldText(status, 1001), "again");
    EXPECT_EQ(testing::FieldU32(status, 1002), 6u);
    for (const auto& call : t.calls()) EXPECT_NE(call.function.rfind("connect", 0), 0u);
}

TEST_F(Attach, DeadOldConnectionIsReplaced)
{
    g_client.channel.adopt(0x33);
    t.pushRecvResult(-1);
    t.setConnectResult(0x55);
    EXPECT_EQ(attach(BuildAttachRecord("x", nullptr)), 1u);
    EXPECT_EQ(g_client.channel.connection(), 0x55u);
    const auto calls = t.calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[2].function, "close");
    EXPECT_EQ(calls[2].handle, 0x33u);
    EXPECT_EQ(calls[3].function, "connect:zulvemo_ipc");
    EXPECT_EQ(t.sent().size(), 1u);  // the probe alone, no status
}

TEST_F(Attach, FailedConnectLeavesNoConnection)
{
    for (std::uint32_t result : {0u, 0xFFFFFFFEu}) {
        t.setConnectResult(result);
        g_client.attached.store(1);
        EXPECT_EQ(attach(BuildAttachRecord("x", nullptr)), 0u);
        EXPECT_EQ(g_client.channel.connection(), 0u);
        EXPECT_EQ(g_client.attached.load(), 0u);
    }
}

TEST_F(Attach, AlertListKeepsCompleteEntriesInOrder)
{
    const std::vector<Alert> alerts = {{0x00030005, 1, "first"}, {6, 1, nullptr}, {7, 0, "third"}};
    EXPECT_EQ(attach(BuildAttachRecord("x", &alerts)), 1u);
    ASSERT_EQ(g_client.profile.alertCount(), 2u);
    ASSERT_TRUE(g_client.profile.findAlert(5));
    EXPECT_EQ(g_client.profile.findAlert(5)->id, 0x00030005u);
    EXPECT_STREQ(g_client.profile.findAlert(5)->name, "first");
    EXPECT_FALSE(g_client.profile.findAlert(6));
    ASSERT_TRUE(g_client.profile.findAlert(7));
    EXPECT_EQ(g_client.profile.findAlert(7)->enabled, 0u);
    // Without field 1004 the table stays; a list without entries empties it.
    EXPECT_EQ(attach(BuildAttachRecord("y", nullptr)), 1u);
    EXPECT_EQ(g_client.profile.alertCount(), 2u);
    const std::vector<Alert> none;
    EXPECT_EQ(attach(BuildAttachRecord("z", &none)), 1u);
    EXPECT_EQ(g_client.profile.alertCount(), 0u);
}

TEST_F(Attach, OverlongTextsAndTablesAreCut)
{
    const std::string longName(700, 'n');
    const std::string longTask(400, 't');
    std::vector<Alert> alerts;
    for (std::uint32_t i = 0; i < 40; ++i) alerts.push_back({i, 1, longName.c_str()});
    EXPECT_EQ(attach(BuildAttachRecord(longTask.c_str(), &alerts)), 1u);
    EXPECT_EQ(g_client.profile.alertCount(), 30u);
    ASSERT_TRUE(g_client.profile.findAlert(29));
    EXPECT_FALSE(g_client.profile.findAlert(30));
    EXPECT_EQ(std::strlen(g_client.profile.findAlert(0)->name), 511u);
    char task[kTaskNameSize];
    g_client.profile.copyTaskName(task);
    EXPECT_EQ(std::strlen(task), 255u);
}

TEST_F(Attach, ShortIdOrFlagMakesEntryIncomplete)
{
    RecordBuilder* entry = CreateRecord(2, 0, 0);
    AddField(entry, 1001, "ab", 2);
    AddU32Field(entry, 1002, 1);
    AddStringField(entry, 1003, "short id");
    const Bytes e = testing::TakeRecord(FinishRecord(entry));
    RecordBuilder* list = CreateRecord(1, 0, 0);
    AddField(list, 1001, e.data(), static_cast<std::uint32_t>(e.size()));
    const Bytes l = testing::TakeRecord(FinishRecord(list));
    RecordBuilder* b = CreateRecord(kAttachCommand, 0, 0);
    AddField(b, tag::attach::kAlertList, l.data(), static_cast<std::uint32_t>(l.size()));
    const Bytes attachRecord = testing::TakeRecord(FinishRecord(b));
    ServiceProfile profile;
    const std::vector<Alert> one = {{5, 1, "one"}};
    const Bytes before = BuildAttachRecord("x", &one);
    profile.replaceFrom(ViewRecord(before.data(), before.size()));
    ASSERT_EQ(profile.alertCount(), 1u);
    profile.replaceFrom(ViewRecord(attachRecord.data(), attachRecord.size()));
    EXPECT_EQ(profile.alertCount(), 0u);
}

}  // namespace
}  // namespace vemo
