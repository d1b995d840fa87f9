/*
 * Plays a scripted service against ServeConnection, which reads headers, acknowledges them with 1
 * or 0, dispatches the accepted ones and closes the connection at the end. The callbacks write
 * small numbers to g_events, so a test checks both which of them ran and in what order. The loop
 * goes on after an empty or failed receive and ends on a result of -1 or on a stop command, with
 * the connection-end callback last. A script therefore needs one of these two as its ending.
 */
#include "runtime/client_state.h"
#include "runtime/inbound_server.h"
#include "transport/block_transfer.h"
#include "transport/protocol.h"
#include "runtime/inbound_server.h"
#include "transport/frame.h"
#include "transport/wire.h"

#include "tests/support/scripted_transport.h"
#include "tests/support/wire_reading.h"

#include <gtest/gtest.h>

#include <vector>

namespace vemo {
namespace {

using testing::Bytes;
using testing::ScriptedTransport;

constexpr std::uint32_t kServerInbound = 0x88;

std::vector<std::uint32_t> g_events;

uint32_t VEMO_CALL OnForward(std::uint32_t, const void* data)
{
    // 31 stands for a forwarded command with data, 30 for one without.
    g_events.push_back(data ? 31 : 30);
    return 0;
}
uint32_t VEMO_CALL OnConnectionEnd(std::uint32_t, const void*)
{
    g_events.push_back(11);
    return 0;
}
uint32_t VEMO_CALL OnStop(std::uint32_t, const void*)
{
    g_events.push_back(2);
    return 0;
}

class Inbound : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        g_client.reset();
        g_client.setCallback(3, OnForward);
        g_client.setCallback(2, OnStop);
        g_client.setCallback(11, OnConnectionEnd);
        // Set so that the end of the connection has a flag to clear.
        g_client.setAttached(1);
    }

    // Answers that came back to the service: the accepted word of each
    // command acknowledgement.
    std::vector<std::uint32_t> acknowledgements() const
    {
        std::vector<std::uint32_t> out;
        for (const Bytes& frame : t.sent()) {
            // The size is tested first, so the words at offsets 4 and 16 are read from full frames
            // only; data blocks and other kinds are passed over.
            if (frame.size() == kFrameSize && GetU32(&frame[4]) == kCommandAckKind) out.push_back(GetU32(&frame[16]));
        }
        return out;
    }

    ScriptedTransport t;
};

TEST_F(Inbound, HeadersAreTestedBeforeTheyAreTaken)
{
    Bytes wrongMagic = ScriptedTransport::CommandHeader(kCommandBase + 3, 0);
    PutU32(wrongMagic.data(), 0x12345678);
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase, 0));         // below the range
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 9, 0));     // above it
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 0, 1));  // third word set
    t.pushRecv(wrongMagic);                                                // magic is not tested
    t.pushRecvResult(0);                                                   // nothing came
    t.pushRecvResult(-2);
    t.pushRecvResult(-1);  // service closed
    ServeConnection(kServerInbound);
    // Three refused headers and one accepted. The receives that brought no header, 0, -2 and -1,
    // get no answer.
    EXPECT_EQ(acknowledgements(), (std::vector<std::uint32_t>{0, 0, 0, 1}));
    // A single 30: the refused commands did not reach the callback, while the one with the wrong
    // magic did.
    EXPECT_EQ(g_events, (std::vector<std::uint32_t>{30, 11}));
    EXPECT_EQ(g_client.attached(), 0u);
    const auto calls = t.calls();
    EXPECT_EQ(calls.back().function, "close");
    EXPECT_EQ(calls.back().handle, kServerInbound);
    for (const auto& call : calls) {
        if (call.function == "recv" && call.count == kFrameSize) {
            // Headers are waited for in slices of 1000 ms, and a slice with nothing in it does not
            // end the loop.
            EXPECT_EQ(call.timeoutMs, 1000u);
        }
    }
}

TEST_F(Inbound, ProbeReadsNoDataEvenWhenItAnnouncesSome)
{
    t.pushRecv(ScriptedTransport::CommandHeader(0, 1));
    // If the probe's announced data were read, this header would be swallowed as a block, and both
    // the second acknowledgement and the 30 would be missing.
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 0));  // the next header
    t.pushRecvResult(-1);
    ServeConnection(kServerInbound);
    EXPECT_EQ(acknowledgements(), (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(g_events, (std::vector<std::uint32_t>{30, 11}));
}

TEST_F(Inbound, CommandWithDataGetsItsRecord)
{
    const Bytes record = testing::TakeRecord(FinishRecord(CreateRecord(kCommandBase + 3, 0, 0)));
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 1));
    t.pushReplyBlock(record);
    // A block that does not arrive drops its command.
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 1));
    // An acknowledgement arrives where the block should start, so the transfer fails.
    t.pushRecv(ScriptedTransport::CommandAck());
    t.pushRecvResult(-1);
    ServeConnection(kServerInbound);
    // One 31 for two commands: the second is dropped rather than forwarded without its data, which
    // would have shown as 30.
    EXPECT_EQ(g_events, (std::vector<std::uint32_t>{31, 11}));
}

TEST_F(Inbound, StopEndsTheConnectionWithoutWaitingForTheService)
{
    t.pushRecv(ScriptedTransport::CommandHeader(kStopCommand, 0));
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 0));  // never read
    // No -1 is scripted; the stop command alone makes this call return.
    ServeConnection(kServerInbound);
    EXPECT_EQ(g_events, (std::vector<std::uint32_t>{2, 11}));
    // The header after the stop is still in the script, so the loop did not read once more.
    EXPECT_EQ(t.pendingRecvs(), 1u);
}

TEST_F(Inbound, TransportFailureWhileReadingDoesNotEndTheLoop)
{
    // The exception is taken like a receive without a header, and the next command is served as
    // usual.
    t.pushRecvThrow();
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 0));
    t.pushRecvResult(-1);
    ServeConnection(kServerInbound);
    EXPECT_EQ(g_events, (std::vector<std::uint32_t>{30, 11}));
}

TEST(InboundHeader, AcceptableCodes)
{
    EXPECT_FALSE(IsAcceptableCommand(nullptr));
    // Codes 1 to 8 above the base are the accepted range; the loop covers both of its ends.
    for (std::uint32_t code = kCommandBase + 1; code <= kCommandBase + 8; ++code) {
        EXPECT_TRUE(IsAcceptableCommand(ScriptedTransport::CommandHeader(code, 0).data())) << code;
    }
    // Code 0, the probe, lies outside the range and is accepted as well.
    EXPECT_TRUE(IsAcceptableCommand(ScriptedTransport::CommandHeader(0, 0).data()));
    // Even a probe is refused when its third word is not 0.
    EXPECT_FALSE(IsAcceptableCommand(ScriptedTransport::CommandHeader(0, 0, 2).data()));
}

}  // namespace
}  // namespace vemo
