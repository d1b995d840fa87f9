/*
 * Checks the fixed-size frame headers word by word: writers fill a buffer, and predicates judge
 * it. The two sides differ in strictness, as a writer stores a non-zero accept value as 1 while
 * the acknowledgement predicates take exactly 1. Raw transport results are then followed through
 * both conversions, first to a transfer result and from there to an exchange result.
 */
#include "transport/frame.h"
#include "transport/wire.h"

#include <gtest/gtest.h>

namespace vemo {
namespace {

using enum ExchangeResult;

struct AckCase {
    const char* name;
    std::uint32_t magic, kind, thirdWord, accepted;
    bool commandAck, dataAck;
};

TEST(Frame, OnlyAnAcceptedAckOfTheAwaitedKindCounts)
{
    // Each refused case differs from an accepted one in a single word, so a predicate that forgets
    // to look at that word fails exactly one case.
    const AckCase cases[] = {
        {"accepted command ack", kAckMagic, kCommandAckKind, 0, 1, true, false},
        {"accepted data ack", kAckMagic, kDataAckKind, 0, 1, false, true},
        {"declined", kAckMagic, kCommandAckKind, 0, 0, false, false},
        {"accepted word 2", kAckMagic, kDataAckKind, 0, 2, false, false},
        {"third word set", kAckMagic, kCommandAckKind, 1, 1, false, false},
        {"command magic", kCommandMagic, kCommandAckKind, 0, 1, false, false},
        {"unknown kind", kAckMagic, 0x10000003, 0, 1, false, false},
    };
    for (const AckCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t f[kFrameSize] = {};
        PutU32(f, c.magic);
        PutU32(f + 4, c.kind);
        PutU32(f + 8, c.thirdWord);
        PutU32(f + 16, c.accepted);
        EXPECT_EQ(IsCommandAck(f), c.commandAck);
        EXPECT_EQ(IsDataAck(f), c.dataAck);
    }
}

TEST(Frame, WritersSetTheirWords)
{
    std::uint8_t f[kFrameSize];
    // Filled with something other than zero, the buffer shows whether the writer clears the third
    // word itself.
    std::fill(std::begin(f), std::end(f), 0xEE);
    WriteCommandHeader(f, 0xFF110003, 1, 0, 60000);
    EXPECT_EQ(GetU32(f), kCommandMagic);
    EXPECT_EQ(GetU32(f + 4), 0xFF110003u);
    EXPECT_EQ(GetU32(f + 8), 0u);
    EXPECT_EQ(GetU32(f + 12), 60000u);
    EXPECT_EQ(GetU32(f + 16), 1u);

    WriteAckHeader(f, kDataAckKind, 7);  // any non-zero accepts
    // IsDataAck refuses an accept word of 2, so the 7 must have been stored as 1.
    EXPECT_TRUE(IsDataAck(f));
    WriteDataHeader(f, 40);
    EXPECT_TRUE(IsDataHeader(f));
    EXPECT_EQ(GetU32(f + 4), 40u);
}

// Under the sanitizers a write through the missing frame would end the test.
TEST(Frame, NoFrameIsWrittenNorTakenForAHeader)
{
    WriteCommandHeader(nullptr, 1, 1, 0, 0);
    WriteAckHeader(nullptr, kCommandAckKind, 1);
    WriteDataHeader(nullptr, 1);
    EXPECT_FALSE(IsAckHeader(nullptr));
    EXPECT_FALSE(IsCommandAck(nullptr));
    EXPECT_FALSE(IsDataAck(nullptr));
    EXPECT_FALSE(IsDataHeader(nullptr));
}

TEST(Frame, TransferResultsAndConnections)
{
    struct Case {
        std::int32_t raw;
        TransferResult transfer;
        ExchangeResult exchange;
    };
    // Zero is a failure although it is not negative, and -3 counts as done although it is: only -1
    // and -2 have a meaning of their own among the negative values tried. The second conversion
    // merges kPeerClosed into kFailed but keeps the timeout apart.
    const Case cases[] = {
        {32, TransferResult::kDone, kOk},           {-3, TransferResult::kDone, kOk},
        {0, TransferResult::kFailed, kFailed},      {-1, TransferResult::kPeerClosed, kFailed},
        {-2, TransferResult::kTimedOut, kTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(ToTransferResult(c.raw), c.transfer);
        EXPECT_EQ(ToExchangeResult(ToTransferResult(c.raw)), c.exchange);
    }

    EXPECT_FALSE(IsValidConnection(0));
    // The highest value is a valid connection and the one below it is not, so the two must not be
    // confused.
    EXPECT_FALSE(IsValidConnection(0xFFFFFFFE));
    EXPECT_TRUE(IsValidConnection(0xFFFFFFFF));
    EXPECT_TRUE(IsValidConnection(1));
}

}  // namespace
}  // namespace vemo
