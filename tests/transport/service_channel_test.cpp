#include "transport/service_channel.h"

#include "transport/protocol.h"
#include "transport/record_builder.h"

#include "tests/support/scripted_transport.h"
#include "tests/support/wire_reading.h"

#include <gtest/gtest.h>

namespace vemo {
namespace {

using enum ExchangeResult;
using testing::Bytes;
using testing::ScriptedTransport;

Bytes SmallRecord() { return testing::TakeRecord(FinishRecord(CreateRecord(kStatusMessage, 0, 0))); }

TEST(ServiceChannel, WithoutSetUpNothingGoesOut)
{
    ScriptedTransport t;
    ServiceChannel channel;
    channel.adopt(0x42);  // no lock to hold: the connection is taken all the same
    const Bytes record = SmallRecord();
    OwnedRecord reply;
    EXPECT_EQ(channel.sendRequest(kStatusMessage, record.data()), kFailed);
    EXPECT_EQ(channel.exchange(kAccessRequest, record.data(), reply), kFailed);
    EXPECT_TRUE(t.calls().empty());
}

TEST(ServiceChannel, OnlyUsableHandlesCountAsOpen)
{
    ScriptedTransport t;
    ServiceChannel channel;
    channel.setUp();
    const Bytes record = SmallRecord();
    struct Case {
        std::uint32_t handle;
        bool open;
    };
    // Seen as signed numbers, 0xFFFFFFFE is -2 and 0xFFFFFFFF is -1, yet only the first is
    // refused, so a plain "greater than zero" test would be wrong here.
    for (const Case c : {Case{0, false}, Case{0xFFFFFFFE, false}, Case{0xFFFFFFFF, true}, Case{1, true}}) {
        SCOPED_TRACE(c.handle);
        channel.adopt(c.handle);
        EXPECT_EQ(channel.isOpen(), c.open);
        if (!c.open) {
            EXPECT_EQ(channel.sendRequest(kStatusMessage, record.data()), kFailed);
        }
    }
    // Adopting a new handle over an open one makes no transport call either: 0xFFFFFFFF is
    // replaced by 1 without a close.
    EXPECT_TRUE(t.calls().empty());
    channel.tearDown();
}

TEST(ServiceChannel, CloseEndsTheConnectionAndForgetsIt)
{
    ScriptedTransport t;
    ServiceChannel channel;
    channel.setUp();
    channel.adopt(0x42);
    {
        // The hold ends with this block, before the channel is torn down.
        const ServiceChannel::Hold hold(channel);
        ASSERT_TRUE(hold);
        EXPECT_TRUE(channel.hasConnection(hold));
        channel.close(hold);
        EXPECT_FALSE(channel.hasConnection(hold));
    }
    EXPECT_EQ(channel.connection(), 0u);
    const auto calls = t.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "close");
    EXPECT_EQ(calls[0].handle, 0x42u);
    channel.tearDown();
}

Bytes DataReply(std::uint32_t size, std::uint8_t fill)
{
    const Bytes data(size, fill);
    // The capacity covers the field's header as well as its data.
    RecordBuilder* b = CreateRecord(0, 0, kFieldHeaderSize + size);
    AddField(b, 2, data.data(), size);
    return testing::TakeRecord(FinishRecord(b));
}

// A reply given back is the block the next one that fits lands in; a
// larger one gets a block of its own, which is then kept instead. Either way
// the reply is whole.
TEST(ServiceChannel, ReplyBlockGivenBackCarriesTheNextReply)
{
    ScriptedTransport t;
    ServiceChannel channel;
    channel.setUp();
    channel.adopt(0x42);
    const Bytes request = SmallRecord();
    OwnedRecord reply;
    const auto exchange = [&](const Bytes& block) {
        t.acceptRequest();
        t.pushReplyBlock(block);
        ASSERT_EQ(channel.exchange(kReadFileRequest, request.data(), reply), kOk);
        ASSERT_EQ(reply.size, block.size());
        EXPECT_TRUE(Bytes(reply.block.get(), reply.block.get() + reply.size) == block);
    };

    // Small replies, as a listing's, take turns in one block.
    exchange(DataReply(100, 0x01));
    const std::uint8_t* small = reply.block.get();
    channel.recycle(reply);
    EXPECT_FALSE(reply);
    exchange(DataReply(kSpareMinSize - kMinRecordSize - kFieldHeaderSize, 0x02));  // fills it
    EXPECT_EQ(reply.block.get(), small);
    channel.recycle(reply);

    exchange(DataReply(256 * 1024, 0x11));
    const std::uint8_t* kept = reply.block.get();
    channel.recycle(reply);
    exchange(DataReply(256 * 1024, 0x22));
    EXPECT_EQ(reply.block.get(), kept);
    channel.recycle(reply);

    exchange(DataReply(512 * 1024, 0x33));
    EXPECT_NE(reply.block.get(), kept);
    const std::uint8_t* larger = reply.block.get();
    channel.recycle(reply);
    exchange(DataReply(300 * 1024, 0x44));
    EXPECT_EQ(reply.block.get(), larger);
    // Not given back: the next reply has a block of its own.
    reply = OwnedRecord{};
    exchange(DataReply(100, 0x55));
    channel.recycle(reply);
    channel.tearDown();
}

// A custom command's reply, awaited until it comes, lands in the kept block
// too, and its block is kept in turn.
TEST(ServiceChannel, AwaitedReplyLandsInTheKeptBlock)
{
    ScriptedTransport t;
    ServiceChannel channel;
    channel.setUp();
    channel.adopt(0x42);
    const Bytes request = SmallRecord();
    const Bytes block = DataReply(60, 0x66);
    OwnedRecord reply;
    t.acceptRequest();
    t.pushReplyBlock(block);
    ASSERT_EQ(channel.exchange(kReadFileRequest, request.data(), reply), kOk);
    const std::uint8_t* kept = reply.block.get();
    channel.recycle(reply);
    for (int round = 0; round < 2; ++round) {
        t.acceptRequest();
        t.pushReplyBlock(block);
        ASSERT_EQ(channel.exchangeUntilStopped(kCustomCommandMessage, request.data(), reply, [] { return false; }), kOk);
        EXPECT_EQ(reply.block.get(), kept);
        EXPECT_TRUE(Bytes(reply.block.get(), reply.block.get() + reply.size) == block);
        channel.recycle(reply);
    }
    channel.tearDown();
}

}  // namespace
}  // namespace vemo
