#include "transport/block_transfer.h"
#include "transport/frame.h"
#include "transport/protocol.h"
#include "transport/record_builder.h"
#include "transport/wire.h"

#include "tests/support/scripted_transport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vemo {
namespace {

using enum ExchangeResult;

using testing::Bytes;
using testing::ScriptedTransport;

constexpr std::uint32_t kConn = 0x101;

class BlockTransfer : public ::testing::Test {
protected:
    ScriptedTransport t;
};

TEST_F(BlockTransfer, CommandExchangeOutcomes)
{
    struct Case {
        const char* name;
        Bytes answer;
        std::int32_t result;  // when answer is empty
        ExchangeResult expected;
    };
    const Case cases[] = {
        {"accepted", ScriptedTransport::CommandAck(1), 0, kOk},
        {"declined", ScriptedTransport::CommandAck(0), 0, kRejected},
        {"data ack instead", ScriptedTransport::DataAck(1), 0, kRejected},
        {"timed out", {}, -2, kTimedOut},
        {"peer closed", {}, -1, kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer.empty())
            t.pushRecvResult(c.result);
        else
            t.pushRecv(c.answer);
        EXPECT_EQ(SendCommand(kConn, 0xFF110001, 1, 0, 60000, 30000), c.expected);
    }
    // All cases used the same transport, so their five commands are listed together. The code, the
    // 1 and the 60000 land in the words at offsets 4, 16 and 12, while the final argument, 30000,
    // shows up as the timeout of each transport call.
    const auto sent = t.sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(GetU32(&sent[0][0]), kCommandMagic);
    EXPECT_EQ(GetU32(&sent[0][4]), 0xFF110001u);
    EXPECT_EQ(GetU32(&sent[0][12]), 60000u);
    EXPECT_EQ(GetU32(&sent[0][16]), 1u);
    for (const auto& call : t.calls()) EXPECT_EQ(call.timeoutMs, 30000u);
}

TEST_F(BlockTransfer, NothingIsSentWithoutConnectionOrTransport)
{
    std::uint8_t data[4] = {};
    EXPECT_EQ(SendCommand(0, 1, 0, 0, 0, 10), kFailed);
    EXPECT_EQ(SendBlock(kConn, nullptr, 4, 10), kFailed);
    EXPECT_EQ(SendRecord(kConn, nullptr, 10), kFailed);
    EXPECT_EQ(AcknowledgeCommand(0, true, 10), kFailed);
    OwnedRecord record;
    EXPECT_EQ(ReceiveRecord(0, record, 10), kFailed);
    PublishIpc(nullptr);
    EXPECT_EQ(SendBlock(kConn, data, 4, 10), kFailed);
    EXPECT_EQ(ReceiveRecord(kConn, record, 10), kFailed);
    EXPECT_FALSE(record);
    PublishIpc(&t.table);
    EXPECT_TRUE(t.calls().empty());
}

// SendRecord is given no size and takes it from the record: 16 bytes of header, 12 for the value
// field and 12 for the end field, 40 in all. One acknowledgement answers the data header, the
// other the block. The record still belongs to the caller, who releases it.
TEST_F(BlockTransfer, SendRecordAnnouncesItsTotalSize)
{
    RecordBuilder* b = CreateRecord(0xFF220005, 0, 12);
    AddU32Field(b, 1001, 3);
    std::uint8_t* record = FinishRecord(b);
    t.pushRecv(ScriptedTransport::DataAck());
    t.pushRecv(ScriptedTransport::DataAck());
    EXPECT_EQ(SendRecord(kConn, record, 30000), kOk);
    const auto sent = t.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(GetU32(&sent[0][0]), kDataMagic);
    EXPECT_EQ(GetU32(&sent[0][4]), 40u);
    EXPECT_EQ(sent[1], Bytes(record, record + 40));
    std::free(record);
}

TEST_F(BlockTransfer, DeclinedBlockIsNeverSent)
{
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    t.pushRecv(ScriptedTransport::DataAck(0));
    EXPECT_EQ(SendBlock(kConn, data, 8, 100), kRejected);
    EXPECT_EQ(t.sent().size(), 1u);  // the data header alone

    // This time the header is accepted and the block does go out, but an acknowledgement of the
    // wrong kind counts as a refusal, not as a transport failure.
    t.pushRecv(ScriptedTransport::DataAck());
    t.pushRecv(ScriptedTransport::CommandAck());  // wrong kind for the block
    EXPECT_EQ(SendBlock(kConn, data, 8, 100), kRejected);
}

TEST_F(BlockTransfer, ReceiveAcknowledgesHeaderAndBlock)
{
    const Bytes payload = {9, 8, 7, 6, 5};
    t.pushReplyBlock(payload);
    OwnedRecord record;
    ASSERT_EQ(ReceiveRecord(kConn, record, 30000), kOk);
    ASSERT_TRUE(record);
    EXPECT_EQ(Bytes(record.block.get(), record.block.get() + record.size), payload);
    const auto sent = t.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], ScriptedTransport::DataAck(1));
    EXPECT_EQ(sent[1], ScriptedTransport::DataAck(1));
}

TEST_F(BlockTransfer, BlockBelowTheLimitIsAcceptedOnlyWhenItCanBeHeld)
{
    // A 64-bit process can hold one byte below the limit and then waits for
    // it in vain; a 32-bit one cannot and declines it, awaiting nothing.
    // Either way the announced bytes are never left to be read as frames.
    t.pushRecv(ScriptedTransport::DataHeader(kBlockSizeLimit - 1));
    // Only a call that waits for the block takes this result. Left in the queue, it shows that a
    // declining call awaited nothing.
    t.pushRecvResult(-2);
    OwnedRecord record;
    const ExchangeResult r = ReceiveRecord(kConn, record, 100);
    EXPECT_FALSE(record);
    EXPECT_EQ(record.size, 0u);
    ASSERT_EQ(t.sent().size(), 1u);
    if (t.sent()[0] == ScriptedTransport::DataAck(1)) {
        EXPECT_EQ(r, kTimedOut);
        EXPECT_EQ(t.pendingRecvs(), 0u);
    } else {
        EXPECT_EQ(t.sent()[0], ScriptedTransport::DataAck(0));
        EXPECT_EQ(r, kRejected);
        EXPECT_EQ(t.pendingRecvs(), 1u);
    }
}

TEST_F(BlockTransfer, SizeLimitIsDeclined)
{
    // The limit itself is declined, and nothing is awaited after it.
    t.pushRecv(ScriptedTransport::DataHeader(kBlockSizeLimit));
    OwnedRecord record;
    EXPECT_EQ(ReceiveRecord(kConn, record, 100), kRejected);
    EXPECT_FALSE(record);
    EXPECT_EQ(record.size, 0u);
    EXPECT_EQ(t.sent().back(), ScriptedTransport::DataAck(0));
    EXPECT_EQ(t.pendingRecvs(), 0u);
    const auto calls = t.calls();
    EXPECT_EQ(calls.back().function, "send");
}

// A frame of the wrong type gives kFailed, not kRejected, and goes unanswered: no size was
// announced that could be accepted or declined.
TEST_F(BlockTransfer, ForeignFrameWhereDataHeaderAwaited)
{
    t.pushRecv(ScriptedTransport::CommandAck());
    OwnedRecord record;
    EXPECT_EQ(ReceiveRecord(kConn, record, 100), kFailed);
    EXPECT_TRUE(t.sent().empty());
}

TEST_F(BlockTransfer, FailureAfterAllocationReleasesTheBlock)
{
    // Block arrives but the final acknowledgement cannot be sent.
    t.pushReplyBlock(Bytes(64, 1));
    t.pushSendResult(32);
    t.pushSendResult(-1);
    OwnedRecord record;
    EXPECT_EQ(ReceiveRecord(kConn, record, 100), kFailed);
    EXPECT_FALSE(record);
    EXPECT_EQ(record.size, 0u);

    // Block times out: same, reported as a timeout.
    t.pushRecv(ScriptedTransport::DataHeader(64));
    t.pushRecvResult(-2);
    EXPECT_EQ(ReceiveRecord(kConn, record, 100), kTimedOut);
    EXPECT_FALSE(record);
    EXPECT_EQ(record.size, 0u);
}

TEST_F(BlockTransfer, ReceivedRecordIsBoundedByItsBlock)
{
    // A 28-byte block whose record claims 4096 bytes.
    Bytes lie(28, 0);
    // The claim at offset 8 does not fail the receive. The view takes the smaller of the two
    // sizes, 28 and not 4096.
    PutU32(&lie[8], 4096);
    PutU32(&lie[16], 1);
    PutU32(&lie[20], 4);
    t.pushReplyBlock(lie);
    OwnedRecord record;
    ASSERT_EQ(ReceiveRecord(kConn, record, 100), kOk);
    EXPECT_EQ(record.view().size, 28u);
}

}  // namespace
}  // namespace vemo
