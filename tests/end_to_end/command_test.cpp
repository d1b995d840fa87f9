// Commands the service sends over the component's own server: stop, the
// forwarded commands and the transfers a callback makes on their connection,
// and headers the component has to refuse.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/message_checks.h"

#include "transport/wire.h"

#include <array>
#include <atomic>
#include <string>

namespace vemo::service::test {
namespace {

using InboundCommands = ComponentTest;

TEST_F(InboundCommands, StopRunsItsCallbackWhileAttachedThenEndsTheWorker)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach("stopping", {{5, 1, "five"}}));
    ASSERT_EQ(VemoClientSendAlert(5, "before"), 1u);
    // A component typically reports from its stop callback; the connection
    // to the service is still there for it.
    std::atomic<std::uint32_t> reportedOnStop{0xFFFFFFFF};
    SetCallbackHook(2, [&](std::uint32_t, const void*) { reportedOnStop = VemoClientSendStatus(4); });

    const std::size_t beforeStop = Mark();
    ASSERT_EQ(link_.stop(TextRecord("bye")), 0u);
    ASSERT_TRUE(WaitForCallbacks(10, 1, kWait));
    EXPECT_EQ(reportedOnStop.load(), 1u);
    ReceivedMessage onStop;
    ASSERT_NO_FATAL_FAILURE(NextMessage(kStatusMessage, beforeStop, onStop));
    EXPECT_EQ(onStop.u32(1002), 4u);
    EXPECT_EQ(CallbackKinds(), (std::vector<std::uint32_t>{9, 1, 2, 11, 10}));
    const auto calls = CallbackCalls();
    const CallbackCall& stop = calls[2];
    EXPECT_EQ(stop.attached, 1u);
    EXPECT_NE(stop.connection, 0u);
    ASSERT_TRUE(stop.hadData);
    EXPECT_EQ(stop.data.text(1001), "bye");
    EXPECT_EQ(calls[3].attached, 0u);

    EXPECT_EQ(VemoClientIsComponentWorksWithVemo(), 0u);
    // The alert table is emptied; the service connection stays.
    EXPECT_EQ(VemoClientSendAlert(5, "after"), 0u);
    const std::size_t from = Mark();
    EXPECT_EQ(VemoClientSendStatus(3), 1u);
    // The worker has ended, so done does not wait for it; it reports the
    // last status, which stays 3.
    EXPECT_EQ(DoneComponent(), 1u);
    const auto statuses = service_.messages().waitForMatching(WithCode(kStatusMessage), 2, kWait, from);
    ASSERT_TRUE(statuses);
    EXPECT_EQ((*statuses)[1].u32(1002), 3u);
}

TEST_F(InboundCommands, ForwardedCommandsReachTheirCallbacksWithConnectionAndData)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_TRUE(link_.connect(kComponentServer));
    const std::uint32_t codes[] = {kForwardedCommand3, kForwardedCommand4, kForwardedCommand6, kForwardedCommand7,
                                   kForwardedCommand8};
    // Each callback answers on the connection it was given, which proves it
    // is this link's.
    for (std::uint32_t code : codes) {
        const std::uint32_t kind = code - kCommandBase;
        SetCallbackHook(kind, [kind](std::uint32_t connection, const void*) {
            std::uint8_t answer[4];
            PutU32(answer, kind);
            VemoClientSendDataToVemo(connection, answer, sizeof answer, 10000);
        });
    }
    for (std::uint32_t code : codes) {
        const std::uint32_t kind = code - kCommandBase;
        SCOPED_TRACE(kind);
        for (bool withData : {true, false}) {
            const std::size_t before = CallbackCount(kind);
            ComponentLink::Data data;
            if (withData) data = TextRecord("payload-" + std::to_string(kind));
            ASSERT_EQ(link_.forward(code, data), 0u);
            std::uint8_t answer[4] = {};
            ASSERT_EQ(link_.receiveBytes(answer, sizeof answer, 10000), 4);
            EXPECT_EQ(GetU32(answer), kind);
            ASSERT_EQ(CallbackCount(kind), before + 1);
            const CallbackCall call = CallbackCalls().back();
            EXPECT_EQ(call.kind, kind);
            EXPECT_NE(call.connection, 0u);
            EXPECT_EQ(call.hadData, withData);
            if (withData) {
                EXPECT_EQ(call.data.text(1001), "payload-" + std::to_string(kind));
            }
        }
    }
    EXPECT_EQ(service_.messages().count(), 0u);
}

TEST_F(InboundCommands, CallbackExchangesItsOwnBytesOnTheInboundConnection)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_TRUE(link_.connect(kComponentServer));
    std::atomic<std::int32_t> idleWait{0};
    SetCallbackHook(3, [&](std::uint32_t connection, const void*) {
        char buffer[5] = {};
        // Nothing was sent yet: the wait ends with the timeout.
        idleWait = VemoClientRecvDataFromVemo(connection, buffer, 1, 50);
        VemoClientSendDataToVemo(connection, "ready", 5, 10000);
        if (VemoClientRecvDataFromVemo(connection, buffer, 5, 10000) != 5) return;
        const char reversed[5] = {buffer[4], buffer[3], buffer[2], buffer[1], buffer[0]};
        VemoClientSendDataToVemo(connection, reversed, 5, 10000);
    });
    ASSERT_EQ(link_.forward(kForwardedCommand3), 0u);
    char ready[5] = {};
    ASSERT_EQ(link_.receiveBytes(ready, 5, 10000), 5);
    EXPECT_EQ(std::string(ready, 5), "ready");
    EXPECT_EQ(idleWait.load(), -2);
    ASSERT_EQ(link_.sendBytes("hello", 5, 10000), 5);
    char reversed[5] = {};
    ASSERT_EQ(link_.receiveBytes(reversed, 5, 10000), 5);
    EXPECT_EQ(std::string(reversed, 5), "olleh");
    // The connection goes on carrying commands afterwards.
    EXPECT_EQ(link_.queryStatus(), 0u);
}

Frame HeaderOf(std::uint32_t magic, std::uint32_t code, std::uint32_t thirdWord, std::uint32_t dataFlag)
{
    Frame frame{};
    PutU32(frame.data(), magic);
    PutU32(frame.data() + 4, code);
    PutU32(frame.data() + 8, thirdWord);
    PutU32(frame.data() + 16, dataFlag);
    return frame;
}

TEST_F(InboundCommands, HeadersOutsideTheCommandSetAreDeclined)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_TRUE(link_.connect(kComponentServer));
    constexpr std::uint32_t kCommandMagic = 0x5A554C43;
    struct Case {
        const char* name;
        Frame header;
        std::uint32_t accepted;
    };
    const Case cases[] = {
        {"code past the last command", HeaderOf(kCommandMagic, 0xFF220009, 0, 0), 0},
        {"code below the first command", HeaderOf(kCommandMagic, 0xFF220000, 0, 0), 0},
        {"a report code", HeaderOf(kCommandMagic, kStatusMessage, 0, 0), 0},
        {"thirdWord set", HeaderOf(kCommandMagic, kForwardedCommand3, 1, 0), 0},
        {"probe", HeaderOf(kCommandMagic, 0, 0, 0), 1},
        // The magic is not tested: this one is dispatched.
        {"wrong magic", HeaderOf(0x12345678, kForwardedCommand3, 0, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Acknowledgement ack = link_.sendRawHeader(c.header);
        ASSERT_TRUE(ack.received);
        EXPECT_EQ(ack.magic(), 0x5A554C53u);
        EXPECT_EQ(ack.kind(), 0x10000001u);
        EXPECT_EQ(ack.thirdWord(), 0u);
        EXPECT_EQ(ack.accepted(), c.accepted);
    }
    // A probe that claims data is followed by no block: the next header is
    // read as a header.
    EXPECT_TRUE(link_.sendRawHeader(HeaderOf(kCommandMagic, 0, 0, 1)).isAcceptedCommandAck());
    ASSERT_EQ(link_.forward(kForwardedCommand3, TextRecord("after probe")), 0u);
    // Answered in order, so every header before it was handled.
    EXPECT_EQ(link_.queryStatus(), 0u);

    const auto calls = CallbackCalls();
    std::vector<CallbackCall> forwarded;
    for (const CallbackCall& call : calls) {
        if (call.kind == 3) forwarded.push_back(call);
    }
    ASSERT_EQ(forwarded.size(), 2u);
    EXPECT_FALSE(forwarded[0].hadData);
    EXPECT_EQ(forwarded[1].data.text(1001), "after probe");
}

}  // namespace
}  // namespace vemo::service::test
