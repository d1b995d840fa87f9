// The service's endpoint against a peer that speaks raw bytes: sizes judged
// before allocating, frames out of place, records that lie, peers that
// vanish halfway. The endpoint logs what came and goes on serving.
#include "standin/service/stand_in_service.h"

#include "tests/support/test_environment.h"
#include "transport/wire.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace vemo::service {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRobustnessTimeoutMs = 5000;
// Serves twice: as the largest block the endpoint is set to take, and as the cap the tests pass to
// ReceiveBlock for replies.
constexpr std::uint32_t kLimit = 1024;

class EndpointRobustness : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made before the endpoint starts and reset after it stops, so the environment outlasts
        // both the endpoint and the client.
        environment_ = std::make_unique<vemo::testing::TestEnvironment>("");
        ASSERT_TRUE(service_.start());
        client_ = Connect();
        // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
        // client_ for 0 before closing it.
        ASSERT_NE(client_, 0u);
    }

    void TearDown() override
    {
        if (client_ != 0) IPC_CloseConnection(client_);
        service_.stop();
        environment_.reset();
    }

    static std::uint32_t Connect() { return IPC_Connect("zulvemo_ipc", kRobustnessTimeoutMs); }

    // Built by hand so that a test can announce any size without holding a block of that size. The
    // words after the size stay zero.
    static Frame DataHeader(std::uint32_t size)
    {
        Frame frame{};
        PutU32(frame.data(), 0x5A554C44);
        PutU32(frame.data() + 4, size);
        return frame;
    }

    // Sends frame and returns the accepted word of the acknowledgement.
    std::uint32_t AnswerTo(std::uint32_t connection, const Frame& frame)
    {
        // Zeroed first, so an acknowledgement that never arrives reads as 0, not accepted. The
        // checks below are EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        Frame answer{};
        EXPECT_EQ(IPC_Send(connection, frame.data(), 32, kRobustnessTimeoutMs), 32);
        EXPECT_EQ(IPC_Recv(connection, answer.data(), 32, kRobustnessTimeoutMs), 32);
        return GetU32(answer.data() + 16);
    }

    // A whole request: header, then the block.
    std::uint32_t Request(std::uint32_t connection, std::uint32_t code, const Bytes& block)
    {
        // A refused header ends the request before any block is sent, so a result of 0 means that
        // both the header and the block were accepted.
        const Acknowledgement ack = SendHeader(connection, CommandHeader(code, 1), kRobustnessTimeoutMs);
        if (ack.result != 0) return ack.result;
        return SendBlock(connection, block, kRobustnessTimeoutMs);
    }

    // The log is filled from the endpoint's side, so callers first wait for the count they expect.
    // An empty log gives a default message instead of undefined behaviour from back().
    ReceivedMessage LastMessage() const
    {
        const auto all = service_.messages().snapshot();
        return all.empty() ? ReceivedMessage{} : all.back();
    }

    ServiceEndpoint service_{{"zulvemo_ipc", kLimit, kRobustnessTimeoutMs, {}}};
    std::uint32_t client_ = 0;
    std::unique_ptr<vemo::testing::TestEnvironment> environment_;
};

TEST_F(EndpointRobustness, BlockSizesAreJudgedBeforeAnythingIsAllocated)
{
    // The boundary is exact: 1024 is accepted and 1025 declined. The huge sizes are plainly above
    // the limit, and 0 is a valid size. All cases share one connection, so each also shows that
    // the decline before it did no harm.
    const struct {
        std::uint32_t size;
        std::uint32_t accepted;
    } cases[] = {{kLimit, 1}, {kLimit + 1, 0}, {0x8FFFFFFE, 0}, {0x8FFFFFFF, 0}, {0xFFFFFFFF, 0}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // A data header is only in place after a command header, so each round starts a new
        // request.
        ASSERT_EQ(SendHeader(client_, CommandHeader(kSettingsMessage, 1), kRobustnessTimeoutMs).result, 0u);
        ASSERT_EQ(AnswerTo(client_, DataHeader(c.size)), c.accepted);
        if (c.accepted == 1) {
            const Bytes block(c.size, 0xAB);
            // With size 0 there is nothing to send, yet the endpoint still owes the final
            // acknowledgement read below.
            if (!block.empty()) {
                ASSERT_EQ(IPC_Send(client_, block.data(), c.size, kRobustnessTimeoutMs), static_cast<int>(c.size));
            }
            Frame last{};
            ASSERT_EQ(IPC_Recv(client_, last.data(), 32, kRobustnessTimeoutMs), 32);
            EXPECT_EQ(GetU32(last.data() + 16), 1u);
        }
        // The pointer difference gives the case's position, so the third case waits for three
        // messages. It works only because c is a reference into the array. Declined blocks are
        // logged too, so the count grows by one each round.
        ASSERT_TRUE(service_.messages().waitForCount(&c - cases + 1, 5s));
        const ReceivedMessage message = LastMessage();
        EXPECT_EQ(message.data, c.accepted == 1 ? DataState::kReceived : DataState::kDeclined);
        EXPECT_EQ(message.block.size(), c.accepted == 1 ? c.size : 0u);
        // Bytes that are no record decode to no fields.
        EXPECT_TRUE(message.record.fields.empty());
    }
}

// A frame that is not the one the protocol expects there is never answered:
// the connection is given up and the frame reported, and the next
// connection is served as usual.
TEST_F(EndpointRobustness, FrameThatBreaksTheProtocolEndsItsConnectionAndIsReported)
{
    std::mutex errorsMutex;
    std::vector<ServiceEndpoint::ProtocolError> errors;
    service_.setProtocolErrorCallback([&](const ServiceEndpoint::ProtocolError& error) {
        std::lock_guard<std::mutex> lock(errorsMutex);
        errors.push_back(error);
    });
    Frame wrongMagic = CommandHeader(kStatusMessage, 1);
    PutU32(wrongMagic.data(), 0x11111111);
    Frame ack{};
    WriteAckHeader(ack.data(), kCommandAckKind, 1);
    const Frame command = CommandHeader(kStatusMessage, 1);
    const struct {
        const char* name;
        bool afterHeader;  // sent where the data header is due
        Frame frame;
        const char* expected;
        const char* came;
    } cases[] = {
        {"wrong magic", false, wrongMagic, "a command header", "magic 0x11111111"},
        {"data header for a command", false, DataHeader(16), "a command header", "a data header"},
        {"acknowledgement for a command", false, ack, "a command header", "an acknowledgement"},
        {"command header for a data header", true, command, "a data header", "a command header"},
    };
    std::size_t logged = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.afterHeader) {
            ASSERT_EQ(SendHeader(client_, command, kRobustnessTimeoutMs).result, 0u);
            ++logged;
        }
        ASSERT_EQ(IPC_Send(client_, c.frame.data(), 32, kRobustnessTimeoutMs), 32);
        Frame nothing{};
        EXPECT_EQ(IPC_Recv(client_, nothing.data(), 32, kRobustnessTimeoutMs), -1);
        {
            std::lock_guard<std::mutex> lock(errorsMutex);
            ASSERT_FALSE(errors.empty());
            const ServiceEndpoint::ProtocolError& error = errors.back();
            EXPECT_EQ(error.expected, c.expected);
            EXPECT_NE(error.text.find(c.came), std::string::npos) << error.text;
            EXPECT_EQ(error.received, 32u);
            EXPECT_EQ(error.frame, c.frame);
            EXPECT_EQ(error.connection, service_.connectionCount());
        }
        // Only a header that was one is logged as a message.
        EXPECT_EQ(service_.messages().count(), logged);
        if (c.afterHeader) {
            EXPECT_EQ(LastMessage().data, DataState::kFailed);
        }

        IPC_CloseConnection(client_);
        client_ = Connect();
        EXPECT_EQ(Request(client_, kStatusMessage, RecordWriter(kStatusMessage).u32(1002, 1).finish()), 0u);
        ++logged;
        ASSERT_TRUE(service_.messages().waitForCount(logged, 5s));
        EXPECT_EQ(LastMessage().u32(1002), 1u);
    }
    EXPECT_EQ(service_.protocolErrorCount(), std::size(cases));

    // The reply's data header answered with a command acknowledgement: the
    // wrong kind, so the block is never sent.
    ASSERT_EQ(Request(client_, kCustomCommandMessage, RecordWriter(kCustomCommandMessage).finish()), 0u);
    Frame replyHeader{};
    ASSERT_EQ(IPC_Recv(client_, replyHeader.data(), 32, kRobustnessTimeoutMs), 32);
    ASSERT_TRUE(IsDataHeader(replyHeader.data()));
    ASSERT_EQ(IPC_Send(client_, ack.data(), 32, kRobustnessTimeoutMs), 32);
    Frame nothing{};
    EXPECT_EQ(IPC_Recv(client_, nothing.data(), 32, kRobustnessTimeoutMs), -1);
    std::lock_guard<std::mutex> lock(errorsMutex);
    ASSERT_EQ(errors.size(), std::size(cases) + 1);
    EXPECT_EQ(errors.back().expected, "a data acknowledgement of the reply");
    EXPECT_NE(errors.back().text.find("an acknowledgement"), std::string::npos) << errors.back().text;
}

TEST_F(EndpointRobustness, RecordsThatLieAreReadOnlyWithinTheirBlock)
{
    Bytes lying = RecordWriter(kStatisticsMessage).text(1001, "task").finish();
    // Both numbers are overwritten after finish(), so they claim far more than the few dozen bytes
    // the block really has. The transfer still succeeds, because the block's true size is within
    // the limit.
    PutU32(lying.data() + 8, 4000);
    PutU32(lying.data() + 20, 3000);  // field 1001's length
    ASSERT_EQ(Request(client_, kStatisticsMessage, lying), 0u);
    ASSERT_TRUE(service_.messages().waitForCount(1, 5s));
    const ReceivedMessage message = LastMessage();
    // The block is logged byte for byte as sent. Decoding gives up at the field that does not fit,
    // so neither it nor an end field is reported.
    EXPECT_EQ(message.block, lying);
    EXPECT_TRUE(message.record.valid);
    EXPECT_TRUE(message.record.fields.empty());
    EXPECT_FALSE(message.record.endFieldSeen);
}

TEST_F(EndpointRobustness, RequestsThatNeedAReplyGetOneEvenWhenIncomplete)
{
    // A custom command without a name or data: the default echo of nothing.
    ASSERT_EQ(Request(client_, kCustomCommandMessage, RecordWriter(kCustomCommandMessage).finish()), 0u);
    Bytes reply;
    ASSERT_EQ(ReceiveBlock(client_, reply, kLimit, kRobustnessTimeoutMs), 0u);
    // The comparison holds only if field 1001 is present and empty; a reply without the field
    // would fail it.
    EXPECT_EQ(DecodeRecord(reply).raw(1001), Bytes{});

    // A file request: refused with field 1 = 0 by default, or answered by the
    // handler plugged in.
    ASSERT_EQ(Request(client_, 33, RecordWriter(33).u32(1003, 7).finish()), 0u);
    ASSERT_EQ(ReceiveBlock(client_, reply, kLimit, kRobustnessTimeoutMs), 0u);
    EXPECT_EQ(DecodeRecord(reply).code, 33u);
    EXPECT_EQ(DecodeRecord(reply).u32(1), 0u);

    // Set while the endpoint is running and used for the next request. Request 40 carries 7, so
    // the handler answers 8; had the field not reached it, the answer would be 1.
    service_.setFileRequestHandler([](const ReceivedMessage& request) -> std::optional<Bytes> {
        return RecordWriter(request.code).u32(1, request.u32(1003).value_or(0) + 1).finish();
    });
    ASSERT_EQ(Request(client_, 40, RecordWriter(40).u32(1003, 7).finish()), 0u);
    ASSERT_EQ(ReceiveBlock(client_, reply, kLimit, kRobustnessTimeoutMs), 0u);
    EXPECT_EQ(DecodeRecord(reply).u32(1), 8u);
}

TEST_F(EndpointRobustness, PeersThatVanishHalfwayLeaveTheEndpointServing)
{
    // Half a header, then gone. Only once the endpoint took the connection:
    // a transport may drop one whose client closed before it was taken.
    ASSERT_TRUE(service_.waitForConnectionCount(1, 5s));
    const Frame header = CommandHeader(kStatusMessage, 1);
    ASSERT_EQ(IPC_Send(client_, header.data(), 16, kRobustnessTimeoutMs), 16);
    IPC_CloseConnection(client_);
    // A block announced and cut short.
    client_ = Connect();
    ASSERT_EQ(SendHeader(client_, header, kRobustnessTimeoutMs).result, 0u);
    // 100 bytes are announced and accepted, but only 10 follow before the connection closes.
    ASSERT_EQ(AnswerTo(client_, DataHeader(100)), 1u);
    const Bytes part(10, 1);
    ASSERT_EQ(IPC_Send(client_, part.data(), 10, kRobustnessTimeoutMs), 10);
    IPC_CloseConnection(client_);

    client_ = Connect();
    ASSERT_NE(client_, 0u);
    EXPECT_EQ(Request(client_, kStatusMessage, RecordWriter(kStatusMessage).u32(1002, 4).finish()), 0u);
    // Connections are numbered from 1 in the order they were made. The search goes by number and
    // not by the last message, because the failure of connection 2 may be logged before or after
    // this one.
    const auto last = service_.messages().waitFor([](const ReceivedMessage& m) { return m.connection == 3; }, 5s);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->u32(1002), 4u);
    // Counts the connections ever taken, so the two already closed are included.
    EXPECT_EQ(service_.connectionCount(), 3u);
    EXPECT_TRUE(service_.waitForConnectionCount(3, 5s));
    const auto cut = service_.messages().waitFor([](const ReceivedMessage& m) { return m.connection == 2; }, 5s);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->data, DataState::kFailed);
}

// A reply held back leaves its connection silent until it is let go, and a
// stop ends the wait of one never let go.
TEST_F(EndpointRobustness, HeldReplyGoesOnlyOnceReleased)
{
    service_.setCustomReply("held", CustomReply::bytes({4, 2}).heldBack());
    const Bytes command = RecordWriter(kCustomCommandMessage).text(1001, "held").finish();
    ASSERT_EQ(Request(client_, kCustomCommandMessage, command), 0u);
    Frame frame{};
    // A timeout, and not a failure, shows that the connection is still open while the reply is
    // held.
    EXPECT_EQ(ToExchangeResult(ToTransferResult(IPC_Recv(client_, frame.data(), 32, 300))), ExchangeResult::kTimedOut);
    EXPECT_EQ(service_.releasedReplyCount(), 0u);
    service_.releaseHeldReplies(0ms);
    Bytes reply;
    ASSERT_EQ(ReceiveBlock(client_, reply, kLimit, kRobustnessTimeoutMs), 0u);
    EXPECT_EQ(DecodeRecord(reply).raw(1001), (Bytes{4, 2}));
    // Counted once its last acknowledgement is in.
    for (int i = 0; i < 500 && service_.releasedReplyCount() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(service_.releasedReplyCount(), 1u);
}

TEST_F(EndpointRobustness, StopEndsTheWaitOfAHeldReply)
{
    service_.setCustomReply("held", CustomReply::bytes({4, 2}).heldBack());
    const Bytes command = RecordWriter(kCustomCommandMessage).text(1001, "held").finish();
    ASSERT_EQ(Request(client_, kCustomCommandMessage, command), 0u);
    service_.stop();
    Frame frame{};
    // Here the receive must fail and not time out, since stop() closes the connection. The reply
    // that was dropped does not count as released.
    EXPECT_EQ(ToExchangeResult(ToTransferResult(IPC_Recv(client_, frame.data(), 32, kRobustnessTimeoutMs))), ExchangeResult::kFailed);
    EXPECT_EQ(service_.releasedReplyCount(), 0u);
}

}  // namespace
}  // namespace vemo::service
