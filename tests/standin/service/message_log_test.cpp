// The log a long-running service keeps: large data summarised, old messages
// dropped, indexes that still mean what they meant.
#include "standin/service/stand_in_service.h"

#include <gtest/gtest.h>

namespace vemo::service {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

ReceivedMessage Settings(std::size_t blockSize)
{
    Bytes block(blockSize, 0);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ReceivedMessage message;
    message.code = kSettingsMessage;
    message.data = DataState::kReceived;
    message.block = RecordWriter(kSettingsMessage).raw(1001, block).text(1002, "task").finish();
    message.record = DecodeRecord(message.block);
    return message;
}

TEST(MessageLog, LargeDataIsKeptAsSizeAndDigestWhileTheCallbackSeesItWhole)
{
    MessageLog log(MessageLog::Limits{100, 4096});
    std::vector<std::size_t> seenSizes;
    log.setCallback([&](const ReceivedMessage& m) { seenSizes.push_back(m.raw(1001)->size()); });

    const ReceivedMessage big = Settings(8u << 20);
    for (int i = 0; i < 20; ++i) log.append(big);
    log.append(Settings(4096 - 8 - 12 - 13 - 16));  // a whole block of exactly the limit is kept

    std::vector<std::size_t> whole(20, 8u << 20);
    whole.push_back(4047);
    EXPECT_EQ(seenSizes, whole);
    const auto kept = log.snapshot();
    ASSERT_EQ(kept.size(), 21u);
    const ReceivedMessage& first = kept.front();
    EXPECT_TRUE(first.block.empty());
    ASSERT_TRUE(first.blockSummary);
    EXPECT_EQ(*first.blockSummary, SummariseData(big.block.data(), big.block.size()));
    const RecordField* settings = first.record.find(1001);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->bytes.empty());
    ASSERT_TRUE(settings->summary);
    EXPECT_EQ(settings->summary->size, 8u << 20);
    EXPECT_EQ(*settings->summary, SummariseData(big.record.find(1001)->bytes.data(), 8u << 20));
    // The small fields stay readable for the checks.
    EXPECT_EQ(first.text(1002), "task");

    const ReceivedMessage& small = kept.back();
    EXPECT_EQ(small.block.size(), 4096u);
    EXPECT_FALSE(small.blockSummary);
    EXPECT_FALSE(small.record.find(1001)->summary);
    EXPECT_LT(log.keptDataBytes(), 16u * 1024);
}

TEST(MessageLog, DigestTellsBlocksOfOneSizeApart)
{
    const Bytes a(1000, 1);
    Bytes b = a;
    b[999] = 2;
    EXPECT_EQ(SummariseData(a.data(), a.size()), SummariseData(a.data(), a.size()));
    EXPECT_NE(SummariseData(a.data(), a.size()), SummariseData(b.data(), b.size()));
}

TEST(MessageLog, OldestMessagesAreDroppedAndIndexesKeepCountingAllMessages)
{
    MessageLog log(MessageLog::Limits{3, 1024});
    for (std::uint32_t i = 1; i <= 5; ++i) {
        ReceivedMessage m;
        m.code = i;
        log.append(m);
    }
    EXPECT_EQ(log.count(), 5u);
    EXPECT_EQ(log.dropped(), 2u);
    const auto kept = log.snapshot();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().code, 3u);
    EXPECT_EQ(kept.front().sequence, 3u);
    EXPECT_EQ(kept.back().sequence, 5u);

    // Index 3 is the message with sequence 4, dropped or not around it.
    const auto from3 = log.matching([](const ReceivedMessage&) { return true; }, 3);
    ASSERT_EQ(from3.size(), 2u);
    EXPECT_EQ(from3.front().code, 4u);
    EXPECT_EQ(log.matching(WithCode(1)).size(), 0u);
    EXPECT_FALSE(log.waitFor(WithCode(2), 10ms));
    EXPECT_TRUE(log.waitFor(WithCode(5), 10ms, 4));

    // A waiter from an index that is yet to come sees the new message even
    // when it pushes others out.
    ReceivedMessage next;
    next.code = 6;
    log.append(next);
    const auto waited = log.waitForMatching(WithCode(6), 1, 10ms, 5);
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->front().sequence, 6u);
    EXPECT_TRUE(log.waitForCount(6, 10ms));
}

TEST(MessageLog, KeptDataStaysWithinItsByteBound)
{
    // Settings blocks of 64 KiB are kept whole, with their decoded field:
    // about 128 KiB a message, so a 1 MiB bound keeps the last seven.
    MessageLog log(MessageLog::Limits{10000, 64 * 1024, 1u << 20});
    const ReceivedMessage settings = Settings(64 * 1024 - 100);
    for (int i = 0; i < 200; ++i) {
        log.append(settings);
        ASSERT_LE(log.keptDataBytes(), 1u << 20) << i;
    }
    const auto kept = log.snapshot();
    EXPECT_GE(kept.size(), 6u);
    EXPECT_LE(kept.size(), 8u);
    EXPECT_EQ(log.count(), 200u);
    EXPECT_EQ(kept.back().sequence, 200u);
    EXPECT_EQ(kept.back().raw(1001)->size(), 64u * 1024 - 100);

    // One message over the bound is still kept, alone.
    MessageLog tiny(MessageLog::Limits{10000, 64 * 1024, 1000});
    tiny.append(settings);
    tiny.append(settings);
    EXPECT_EQ(tiny.snapshot().size(), 1u);
    EXPECT_EQ(tiny.dropped(), 1u);
}

}  // namespace
}  // namespace vemo::service
