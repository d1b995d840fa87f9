#include "runtime/attach.h"
#include "runtime/client_state.h"
#include "transport/frame.h"
#include "transport/protocol.h"
#include "transport/record_builder.h"
#include "transport/wire.h"

#include "tests/support/attach_records.h"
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

class Attach : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_client.reset();
        // The transport member is built before SetUp runs, so the script is in place when the
        // channel is set up.
        g_client.channel.setUp();
        g_client.channel.reset();
    }
    void TearDown() override { g_client.channel.tearDown(); }

    std::uint32_t attach(const OwnedRecord& record) { return AttachToService(g_client, record.view()) ? 1 : 0; }

    ScriptedTransport t;
};

TEST_F(Attach, FirstAttachConnectsWithoutStatus)
{
    t.setConnectResult(0x44);
    EXPECT_EQ(attach(testing::AttachRecord("scan", nullptr)), 1u);
    EXPECT_EQ(g_client.channel.connection(), 0x44u);
    EXPECT_EQ(g_client.attached(), 1u);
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
    // Puts a handle in place without a connect call, so attach finds 0x33 as an old connection to
    // probe.
    g_client.channel.adopt(0x33);
    t.pushRecv(ScriptedTransport::CommandAck());  // the probe
    t.acceptRequest();                            // the status report
    EXPECT_EQ(attach(testing::AttachRecord("again", nullptr)), 1u);
    EXPECT_EQ(g_client.channel.connection(), 0x33u);
    EXPECT_EQ(g_client.currentStatus(), 6u);
    const auto sent = t.sent();
    // One send for the probe, then three for the status report: command header, data header and
    // record.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(GetU32(&sent[0][4]), 0u);   // probe code
    EXPECT_EQ(GetU32(&sent[0][16]), 0u);  // no data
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
    EXPECT_EQ(attach(testing::AttachRecord("x", nullptr)), 1u);
    EXPECT_EQ(g_client.channel.connection(), 0x55u);
    const auto calls = t.calls();
    ASSERT_GE(calls.size(), 4u);
    // Calls 0 and 1 are the probe's send and its failed receive, so the old handle is closed
    // before the new connect.
    EXPECT_EQ(calls[2].function, "close");
    EXPECT_EQ(calls[2].handle, 0x33u);
    EXPECT_EQ(calls[3].function, "connect:zulvemo_ipc");
    EXPECT_EQ(t.sent().size(), 1u);  // the probe alone, no status
}

// A connection that a report left out of step was closed already: the
// attach connects anew at once, probes nothing and reports no status.
TEST_F(Attach, OutOfStepConnectionIsReplacedWithoutProbe)
{
    g_client.channel.adopt(0x33);
    g_client.channel.setNewConnectionPause(0);
    t.pushRecvResult(-2);  // the status report's command acknowledgement
    const Bytes status = testing::TakeRecord(FinishRecord(CreateRecord(kStatusMessage, 0, 0)));
    ASSERT_EQ(g_client.channel.sendRequest(kStatusMessage, status.data()), ExchangeResult::kTimedOut);
    const std::size_t failedAt = t.calls().size();
    t.setConnectResult(0x55);
    EXPECT_EQ(attach(testing::AttachRecord("x", nullptr)), 1u);
    g_client.channel.setNewConnectionPause(kNewConnectionPauseMs);
    EXPECT_EQ(g_client.channel.connection(), 0x55u);
    const auto calls = t.calls();
    ASSERT_EQ(calls.size(), failedAt + 1);
    EXPECT_EQ(calls[failedAt].function, "connect:zulvemo_ipc");
    EXPECT_EQ(g_client.currentStatus(), 0u);
}

TEST_F(Attach, FailedConnectLeavesNoConnection)
{
    // Both 0 and 0xFFFFFFFE count as a failed connect, and neither may be kept as a handle.
    for (std::uint32_t result : {0u, 0xFFFFFFFEu}) {
        t.setConnectResult(result);
        // Starts from attached, so the 0 below shows that a failed attach clears the flag.
        g_client.setAttached(1);
        EXPECT_EQ(attach(testing::AttachRecord("x", nullptr)), 0u);
        EXPECT_EQ(g_client.channel.connection(), 0u);
        EXPECT_EQ(g_client.attached(), 0u);
    }
}

}  // namespace
}  // namespace vemo
