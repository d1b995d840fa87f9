#include "transport/protocol.h"
#include "vemo_client.h"

#include "tests/support/report_fixture.h"

#include <thread>

namespace vemo {
namespace {

using testing::Bytes;
using testing::Reports;
using testing::ScriptedTransport;

std::uint32_t g_allocated = 0;
bool g_allocFails = false;
void* VEMO_CALL Allocate(uint32_t size)
{
    g_allocated = size;
    return g_allocFails ? nullptr : std::malloc(size);
}

class CustomCommand : public Reports {
protected:
    void SetUp() override
    {
        Reports::SetUp();
        g_allocated = 0;
        g_allocFails = false;
        g_client.setAllocators(Allocate, nullptr);
    }

    void pushReply(const char* payload, std::uint32_t length, bool withField = true)
    {
        RecordBuilder* b = CreateRecord(1, 0, 0);
        if (withField) AddField(b, 1001, payload, length);
        pushAcceptedCommand();
        t.pushReplyBlock(testing::TakeRecord(FinishRecord(b)));
    }
    void pushAcceptedCommand() { t.acceptRequest(); }

    // A command the service accepts but does not answer, until a stop comes
    // from another thread once the wait for the reply has begun (its first
    // poll found nothing).
    void sendUntilAStopEndsTheWait()
    {
        pushAcceptedCommand();
        const std::size_t pollsBefore = t.exhaustedRecvs();
        std::thread stopper([&] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (t.exhaustedRecvs() == pollsBefore && std::chrono::steady_clock::now() < limit) {
                std::this_thread::yield();
            }
            g_client.requestStop();
        });
        EXPECT_EQ(VemoClientSendCustomCommand("a", nullptr, 0, &reply, &replySize), 0u);
        stopper.join();
        EXPECT_GT(t.exhaustedRecvs(), pollsBefore) << "the stop came before the wait for the reply";
    }

    void* reply = reinterpret_cast<void*>(0x1);
    std::uint32_t replySize = 77;
};

TEST_F(CustomCommand, ReplyIsHandedOverInTheComponentsMemory)
{
    pushReply("0123456789", 10);
    ASSERT_EQ(VemoClientSendCustomCommand("scan", "ab", 2, &reply, &replySize), 1u);
    EXPECT_EQ(replySize, 10u);
    EXPECT_EQ(g_allocated, 10u);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::memcmp(reply, "0123456789", 10), 0);
    std::free(reply);
    const auto sent = t.sent();
    EXPECT_EQ(GetU32(&sent[0][4]), kCustomCommandMessage);
    EXPECT_EQ(GetU32(&sent[0][12]), 0u);  // no fourth word on a custom command
    const RecordView request = ViewRecord(sent[2].data(), sent[2].size());
    EXPECT_EQ(testing::FieldText(request, 1001), "scan");
    EXPECT_EQ(FindField(request, 1002).length(), 2u);
}

// A custom command's reply is bounded by the general block limit alone, not
// by the small bound of a file request's reply.
TEST_F(CustomCommand, LargeReplyIsTaken)
{
    const std::string payload(200 * 1024, 'p');
    pushReply(payload.data(), static_cast<std::uint32_t>(payload.size()));
    ASSERT_EQ(VemoClientSendCustomCommand("dump", nullptr, 0, &reply, &replySize), 1u);
    ASSERT_EQ(replySize, payload.size());
    EXPECT_EQ(std::memcmp(reply, payload.data(), payload.size()), 0);
    std::free(reply);
}

TEST_F(CustomCommand, EmptyOrMissingReplyLeavesThePlaces)
{
    pushReply(nullptr, 0, false);
    EXPECT_EQ(VemoClientSendCustomCommand("a", nullptr, 0, &reply, &replySize), 1u);
    pushReply("", 0);
    EXPECT_EQ(VemoClientSendCustomCommand("a", "x", 0, &reply, &replySize), 1u);
    EXPECT_EQ(reply, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(replySize, 77u);
    EXPECT_EQ(g_allocated, 0u);
    // Data with size 0 sends the name alone.
    const auto sent = t.sent();
    const RecordView request = ViewRecord(sent[2 + 5].data(), sent[2 + 5].size());
    EXPECT_EQ(testing::FieldTags(request), (std::vector<std::uint32_t>{1001, 0}));
}

TEST_F(CustomCommand, AllocatorGivingNothing)
{
    g_allocFails = true;
    pushReply("abc", 3);
    EXPECT_EQ(VemoClientSendCustomCommand("a", nullptr, 0, &reply, &replySize), 1u);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(replySize, 3u);
}

TEST_F(CustomCommand, RefusedBeforeAnythingIsSent)
{
    EXPECT_EQ(VemoClientSendCustomCommand("a", nullptr, 0, nullptr, &replySize), 0u);
    EXPECT_EQ(VemoClientSendCustomCommand("a", nullptr, 0, &reply, nullptr), 0u);
    EXPECT_EQ(VemoClientSendCustomCommand("", nullptr, 0, &reply, &replySize), 0u);
    EXPECT_EQ(VemoClientSendCustomCommand(nullptr, nullptr, 0, &reply, &replySize), 0u);
    g_client.setAllocators(nullptr, nullptr);
    EXPECT_EQ(VemoClientSendCustomCommand("a", nullptr, 0, &reply, &replySize), 0u);
    EXPECT_TRUE(t.calls().empty());
}

TEST_F(CustomCommand, TimeoutsAreWaitedThroughInSecondPolls)
{
    pushAcceptedCommand();
    t.pushRecvResult(-2);
    t.pushRecvResult(-2);
    RecordBuilder* b = CreateRecord(1, 0, 0);
    AddField(b, 1001, "ok", 2);
    t.pushReplyBlock(testing::TakeRecord(FinishRecord(b)));
    EXPECT_EQ(VemoClientSendCustomCommand("a", nullptr, 0, &reply, &replySize), 1u);
    std::free(reply);
    std::vector<std::uint32_t> waits;
    for (const auto& call : t.calls()) {
        if (call.function == "recv") waits.push_back(call.timeoutMs);
    }
    // Request acks, then three polls for the data header; once one came, the
    // block and its acks take as long as any other block.
    const std::vector<std::uint32_t> expected = {30000, 30000, 30000, 1000, 1000, 1000, 30000};
    EXPECT_EQ(waits, expected);
    for (const auto& call : t.calls()) {
        if (call.function == "send" && call.count == 32) {
            EXPECT_EQ(call.timeoutMs, 30000u);
        }
    }
}

TEST_F(CustomCommand, FailureOtherThanTimeoutEndsTheWait)
{
    pushAcceptedCommand();
    t.pushRecv(ScriptedTransport::CommandAck());  // not a data header
    EXPECT_EQ(VemoClientSendCustomCommand("a", nullptr, 0, &reply, &replySize), 0u);
    pushAcceptedCommand();
    t.pushRecvResult(-1);
    EXPECT_EQ(VemoClientSendCustomCommand("a", nullptr, 0, &reply, &replySize), 0u);
    EXPECT_EQ(replySize, 77u);
}

TEST_F(CustomCommand, StopEndsAWaitThatNeverGetsAReply)
{
    sendUntilAStopEndsTheWait();  // every receive times out meanwhile
    EXPECT_EQ(replySize, 77u);
}

TEST_F(CustomCommand, AfterAStopNothingIsSent)
{
    g_client.requestStop();
    EXPECT_EQ(VemoClientSendCustomCommand("a", "x", 1, &reply, &replySize), 0u);
    EXPECT_TRUE(t.calls().empty());
    // The channel is still in step: the next report goes out whole.
    t.acceptRequest();
    EXPECT_EQ(VemoClientSendStatus(3), 1u);
    EXPECT_EQ(t.sent().size(), 3u);
}

// Nor does it wait for the reply an earlier command left owed: taking that
// off is for the next exchange that sends something.
TEST_F(CustomCommand, AfterAStopNoOwedReplyIsWaitedFor)
{
    sendUntilAStopEndsTheWait();
    const std::size_t callsBefore = t.calls().size();
    EXPECT_EQ(VemoClientSendCustomCommand("a", "x", 1, &reply, &replySize), 0u);
    EXPECT_EQ(t.calls().size(), callsBefore);

    t.pushReplyBlock(testing::TakeRecord(FinishRecord(CreateRecord(1, 0, 0))));
    t.acceptRequest();
    EXPECT_EQ(VemoClientSendStatus(3), 1u);
    EXPECT_EQ(t.pendingRecvs(), 0u);
}

// The stop ends the wait, then the service's reply arrives after all: the
// next use of the channel takes it off the connection, acknowledged, before
// its own command, so the report reads its own acknowledgements.
TEST_F(CustomCommand, LateReplyAfterAStopIsTakenOffBeforeTheNextReport)
{
    sendUntilAStopEndsTheWait();
    const std::size_t sentBefore = t.sent().size();

    RecordBuilder* b = CreateRecord(1, 0, 0);
    AddField(b, tag::customReply::kData, "late", 4);
    t.pushReplyBlock(testing::TakeRecord(FinishRecord(b)));
    t.acceptRequest();
    EXPECT_EQ(VemoClientSendStatus(4), 1u);
    EXPECT_EQ(t.pendingRecvs(), 0u);
    const auto sent = t.sent();
    ASSERT_EQ(sent.size(), sentBefore + 2 + 3);
    EXPECT_EQ(sent[sentBefore], ScriptedTransport::DataAck(1));      // the late header
    EXPECT_EQ(sent[sentBefore + 1], ScriptedTransport::DataAck(1));  // the late block
    EXPECT_EQ(GetU32(&sent[sentBefore + 2][4]), kStatusMessage);
    EXPECT_EQ(replySize, 77u);  // the late reply is not handed over

    // Taken once: the report after it is a plain request.
    t.acceptRequest();
    EXPECT_EQ(VemoClientSendStatus(4), 1u);
    EXPECT_EQ(t.sent().size(), sentBefore + 5 + 3);
}

// An owed reply that does not come within one poll may still come: the
// connection is given up and the report goes out on a new one, after the
// pause a new connection gets, so the late reply never meets it. Without a
// new connection the report fails and none is left.
TEST_F(CustomCommand, OwedReplyNotInItsPollCostsTheConnection)
{
    for (const std::uint32_t connectResult : {0x101u, 0u}) {
        SCOPED_TRACE(connectResult);
        g_client.channel.adopt(testing::kServiceConnection);
        g_client.clearStop();
        sendUntilAStopEndsTheWait();
        t.setConnectResult(connectResult);
        const std::size_t callsBefore = t.calls().size();
        t.pushRecvResult(-2);  // the one wait for the owed reply
        if (connectResult != 0) t.acceptRequest();
        EXPECT_EQ(VemoClientSendStatus(2), connectResult != 0 ? 1u : 0u);
        EXPECT_EQ(t.pendingRecvs(), 0u);

        const auto calls = t.calls();
        ASSERT_GE(calls.size(), callsBefore + 3);
        EXPECT_EQ(calls[callsBefore].function, "recv");
        EXPECT_EQ(calls[callsBefore].handle, testing::kServiceConnection);
        EXPECT_EQ(calls[callsBefore].timeoutMs, 1000u);
        EXPECT_EQ(calls[callsBefore + 1].function, "close");
        EXPECT_EQ(calls[callsBefore + 1].handle, testing::kServiceConnection);
        EXPECT_EQ(calls[callsBefore + 2].function, "connect:zulvemo_ipc");
        EXPECT_EQ(calls[callsBefore + 2].timeoutMs, 20000u);
        for (std::size_t c = callsBefore + 3; c < calls.size(); ++c) EXPECT_EQ(calls[c].handle, connectResult);
        EXPECT_EQ(calls.size(), callsBefore + 3 + (connectResult != 0 ? 6 : 0));
        EXPECT_EQ(g_client.channel.connection(), connectResult);
    }
}

}  // namespace
}  // namespace vemo
