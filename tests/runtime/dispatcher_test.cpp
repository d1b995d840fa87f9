#include "runtime/client_state.h"
#include "runtime/dispatcher.h"
#include "runtime/inbound_server.h"
#include "transport/protocol.h"

#include "tests/support/attach_records.h"
#include "tests/support/scripted_transport.h"
#include "tests/support/wire_reading.h"

#include <gtest/gtest.h>

#include <cstring>

#include <stdexcept>

namespace vemo {
namespace {

using testing::Bytes;
using testing::ScriptedTransport;

constexpr std::uint32_t kDispatchedInbound = 0x77;

struct Seen {
    std::uint32_t kind = 0;
    std::uint32_t connection = 0;
    // Kept for comparing addresses; the tests do not read through it.
    const void* data = nullptr;
    std::uint32_t attachedDuringCall = 0;
    int calls = 0;
};
Seen g_seen;

uint32_t VEMO_CALL Record(std::uint32_t kind, std::uint32_t connection, const void* data)
{
    g_seen.kind = kind;
    g_seen.connection = connection;
    g_seen.data = data;
    // Sampled while the callback runs, which is what lets the stop test prove that detaching comes
    // later.
    g_seen.attachedDuringCall = g_client.attached();
    ++g_seen.calls;
    return 0;
}
// The callback signature carries no kind, so the number is fixed at compile time and handed on to
// Record.
template <std::uint32_t Kind>
uint32_t VEMO_CALL Callback(std::uint32_t connection, const void* data)
{
    return Record(Kind, connection, data);
}
uint32_t VEMO_CALL Throwing(std::uint32_t, const void*) { throw std::runtime_error("component failure"); }

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = {};
        g_client.reset();
        g_client.channel.setUp();
        g_client.setAttached(1);
        g_client.channel.reset();
    }
    void TearDown() override { g_client.channel.tearDown(); }

    // Copies the bytes into a block of the record's own, so the record does not depend on the
    // vector it was made from.
    static OwnedRecord Data(const Bytes& bytes)
    {
        OwnedRecord r;
        r.block.reset(static_cast<std::uint8_t*>(std::malloc(bytes.size())));
        std::memcpy(r.block.get(), bytes.data(), bytes.size());
        r.size = static_cast<std::uint32_t>(bytes.size());
        return r;
    }

    ScriptedTransport t;
};

TEST_F(Dispatcher, StatusReplyCarriesTheCurrentStatus)
{
    g_client.setCurrentStatus(3);
    t.pushRecv(ScriptedTransport::DataAck());
    t.pushRecv(ScriptedTransport::DataAck());
    EXPECT_TRUE(DispatchCommand(g_client, kDispatchedInbound, kStatusQueryCommand, OwnedRecord{}));
    const auto sent = t.sent();
    ASSERT_EQ(sent.size(), 2u);  // data header and record; no command header
    const Bytes expected = {0x05, 0x00, 0x22, 0xFF, 0,    0, 0, 0, 0x28, 0, 0, 0, 0x02, 0, 0, 0, 0xE9, 0x03, 0, 0,
                            0x04, 0,    0,    0,    0x03, 0, 0, 0, 0,    0, 0, 0, 0x04, 0, 0, 0, 0,    0,    0, 0};
    EXPECT_EQ(sent[1], expected);
    for (const auto& call : t.calls()) EXPECT_EQ(call.handle, kDispatchedInbound);
}

TEST_F(Dispatcher, StopCallsBackBeforeTheStateChanges)
{
    g_client.setCallback(2, Callback<2>);
    const std::vector<testing::ListedAlert> alerts = {{1, 1, "a"}, {2, 1, "b"}};
    g_client.profile.replaceFrom(testing::AttachRecord("t", &alerts).view());
    const OwnedRecord data = Data(testing::TakeRecord(FinishRecord(CreateRecord(kStopCommand, 0, 0))));
    EXPECT_TRUE(DispatchCommand(g_client, kDispatchedInbound, kStopCommand, data));
    EXPECT_EQ(g_seen.kind, 2u);
    EXPECT_EQ(g_seen.connection, kDispatchedInbound);
    EXPECT_EQ(g_seen.data, data.block.get());
    EXPECT_EQ(g_seen.attachedDuringCall, 1u);
    EXPECT_EQ(g_client.attached(), 0u);
    EXPECT_TRUE(g_client.stopRequested());
    EXPECT_EQ(g_client.profile.alertCount(), 0u);
}

TEST_F(Dispatcher, FailingStopCallbackChangesNothing)
{
    g_client.setCallback(2, Throwing);
    EXPECT_FALSE(DispatchCommand(g_client, kDispatchedInbound, kStopCommand, OwnedRecord{}));
    EXPECT_EQ(g_client.attached(), 1u);
    EXPECT_FALSE(g_client.stopRequested());
}

TEST_F(Dispatcher, AttachWithoutItsCallbackDoesNothing)
{
    g_client.setAttached(0);
    EXPECT_TRUE(DispatchCommand(g_client, kDispatchedInbound, kAttachCommand, OwnedRecord{}));
    EXPECT_TRUE(t.calls().empty());
    EXPECT_EQ(g_client.attached(), 0u);
}

TEST_F(Dispatcher, ForwardedCommandsReachTheirKind)
{
    for (std::uint32_t kind : {3u, 4u, 6u, 7u, 8u}) {
        g_seen = {};
        g_client.setCallback(kind, Callback<0>);
        EXPECT_TRUE(DispatchCommand(g_client, kDispatchedInbound, kCommandBase + kind, OwnedRecord{}));
        EXPECT_EQ(g_seen.calls, 1) << kind;
        EXPECT_EQ(g_seen.data, nullptr);
        g_client.setCallback(kind, nullptr);
        EXPECT_TRUE(DispatchCommand(g_client, kDispatchedInbound, kCommandBase + kind, OwnedRecord{}));
        EXPECT_EQ(g_seen.calls, 1) << kind;
    }
    // Kind 5 is the library's own.
    g_client.setCallback(5, Callback<5>);
    t.pushRecv(ScriptedTransport::DataAck());
    t.pushRecv(ScriptedTransport::DataAck());
    EXPECT_TRUE(DispatchCommand(g_client, kDispatchedInbound, kStatusQueryCommand, OwnedRecord{}));
    EXPECT_EQ(g_seen.calls, 1);
    for (std::uint32_t code : {0u, kCommandBase, kCommandBase + 9, 0xFF110001u}) {
        EXPECT_FALSE(DispatchCommand(g_client, kDispatchedInbound, code, OwnedRecord{})) << code;
    }
}

TEST_F(Dispatcher, ThrowingCallbackEndsWithZero)
{
    g_client.setCallback(3, Throwing);
    EXPECT_FALSE(DispatchCommand(g_client, kDispatchedInbound, kCommandBase + 3, OwnedRecord{}));
}

}  // namespace
}  // namespace vemo
