/*
 * Lays out and recognises the fixed-offset frames of the exchanges by writing and reading 32-bit
 * words in a buffer the caller owns. The writers and tests hold no state, and the magic word tells
 * commands, acknowledgements and data headers apart. Transfer outcomes are also folded here into
 * the result an exchange reports.
 */
#include "transport/frame.h"

#include "transport/wire.h"

namespace vemo {

void WriteCommandHeader(std::uint8_t* frame, std::uint32_t code, std::uint32_t dataFlag, std::uint32_t thirdWord,
                        std::uint32_t fourthWord)
{
    if (frame == nullptr) return;
    PutU32(frame + kFrameMagicOffset, kCommandMagic);
    PutU32(frame + kFrameCodeOffset, code);
    PutU32(frame + kFrameThirdWordOffset, thirdWord);
    PutU32(frame + kFrameFourthWordOffset, fourthWord);
    PutU32(frame + kFrameFlagOffset, dataFlag);
}

void WriteAckHeader(std::uint8_t* frame, std::uint32_t kind, std::uint32_t accepted)
{
    if (frame == nullptr) return;
    PutU32(frame + kFrameMagicOffset, kAckMagic);
    PutU32(frame + kFrameCodeOffset, kind);
    PutU32(frame + kFrameThirdWordOffset, 0);
    PutU32(frame + kFrameFourthWordOffset, 0);
    PutU32(frame + kFrameFlagOffset, accepted ? 1u : 0u);
}

// Only the first 8 bytes are set, so the caller decides what the other 24 hold.
void WriteDataHeader(std::uint8_t* frame, std::uint32_t blockSize)
{
    if (frame == nullptr) return;
    PutU32(frame + kFrameMagicOffset, kDataMagic);
    PutU32(frame + kFrameCodeOffset, blockSize);
}

bool IsAckHeader(const std::uint8_t* frame)
{
    return frame != nullptr && GetU32(frame + kFrameMagicOffset) == kAckMagic &&
           GetU32(frame + kFrameThirdWordOffset) == 0;
}

static bool IsAcceptedAck(const std::uint8_t* frame, std::uint32_t kind)
{
    // IsAckHeader comes first because it also rules out a null frame before the two reads. The
    // flag must be exactly 1, so 2 counts as a refusal.
    return IsAckHeader(frame) && GetU32(frame + kFrameCodeOffset) == kind && GetU32(frame + kFrameFlagOffset) == 1;
}

bool IsCommandAck(const std::uint8_t* frame) { return IsAcceptedAck(frame, kCommandAckKind); }

bool IsDataAck(const std::uint8_t* frame) { return IsAcceptedAck(frame, kDataAckKind); }

bool IsDataHeader(const std::uint8_t* frame)
{
    return frame != nullptr && GetU32(frame + kFrameMagicOffset) == kDataMagic;
}

ExchangeResult ToExchangeResult(TransferResult transfer)
{
    switch (transfer) {
    case TransferResult::kDone: return ExchangeResult::kOk;
    case TransferResult::kTimedOut: return ExchangeResult::kTimedOut;
    // A closed peer and a failed transfer both become kFailed; only a timeout stays
    // distinguishable.
    case TransferResult::kFailed:
    case TransferResult::kPeerClosed: break;
    }
    return ExchangeResult::kFailed;
}

bool IsValidConnection(std::uint32_t connection) { return connection != 0 && connection != 0xFFFFFFFEu; }

// Unlike the tests, this does not check for null, and offset must leave four bytes within the
// frame, so 28 is the largest.
std::uint32_t FrameWord(const std::uint8_t* frame, std::uint32_t offset) { return GetU32(frame + offset); }

}  // namespace vemo
