// The 32-byte frames that open and acknowledge requests and data blocks.
#ifndef VEMO_TRANSPORT_FRAME_H
#define VEMO_TRANSPORT_FRAME_H

#include "transport/exchange_result.h"
#include "transport/transfer_result.h"

#include <cstdint>

namespace vemo {

constexpr std::uint32_t kFrameSize = 32;

constexpr std::uint32_t kCommandMagic = 0x5A554C43;
constexpr std::uint32_t kAckMagic = 0x5A554C53;
constexpr std::uint32_t kDataMagic = 0x5A554C44;

constexpr std::uint32_t kCommandAckKind = 0x10000001;
constexpr std::uint32_t kDataAckKind = 0x10000002;

// Word offsets within a frame.
constexpr std::uint32_t kFrameMagicOffset = 0;
constexpr std::uint32_t kFrameCodeOffset = 4;  // command code, ack kind, block size
constexpr std::uint32_t kFrameThirdWordOffset = 8;
constexpr std::uint32_t kFrameFourthWordOffset = 12;
constexpr std::uint32_t kFrameFlagOffset = 16;  // data flag, accepted

// Writers do nothing without a frame; they set only the words they name.
void WriteCommandHeader(std::uint8_t* frame, std::uint32_t code, std::uint32_t dataFlag, std::uint32_t thirdWord,
                        std::uint32_t fourthWord);
void WriteAckHeader(std::uint8_t* frame, std::uint32_t kind, std::uint32_t accepted);
void WriteDataHeader(std::uint8_t* frame, std::uint32_t blockSize);

// Tests give false without a frame.
bool IsAckHeader(const std::uint8_t* frame);
bool IsCommandAck(const std::uint8_t* frame);
bool IsDataAck(const std::uint8_t* frame);
bool IsDataHeader(const std::uint8_t* frame);

// What a transfer means for the exchange it is a step of.
ExchangeResult ToExchangeResult(TransferResult transfer);

// False for 0 and 0xFFFFFFFE, the transport's "no connection" values.
bool IsValidConnection(std::uint32_t connection);

// Word readers for a frame known to be 32 bytes.
std::uint32_t FrameWord(const std::uint8_t* frame, std::uint32_t offset);

}  // namespace vemo

#endif
