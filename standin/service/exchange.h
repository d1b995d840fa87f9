// The service's side of the two exchanges every transfer is made of: the
// command exchange (header, acknowledgement) and the data-block exchange
// (data header, acknowledgement, block, acknowledgement). Each routine
// returns an exchange result: 0 ok, 1 rejected, 2 failed, 3 timed out.
// The routines keep no state; callers sharing a connection serialise.
#ifndef VEMO_SERVICE_EXCHANGE_H
#define VEMO_SERVICE_EXCHANGE_H

#include "standin/service/block_budget.h"
#include "transport/frame.h"
#include "transport/protocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vemo::service {

using Frame = std::array<std::uint8_t, 32>;

constexpr std::uint32_t kDefaultExchangeTimeoutMs = 30000;

// Blocks up to this size, every report among them, are received without a
// booking: each connection has one message in flight, a block's buffer grows
// only as its bytes arrive and a block must come at the endpoint's minimum
// rate, so greedy peers that fill the booked bound never keep a component's
// reports out.
constexpr std::uint32_t kUnbookedBlockSize = 64u * 1024;

// The service keeps exchange results as the plain words its log shows.
constexpr std::uint32_t kExchangeOk = static_cast<std::uint32_t>(ExchangeResult::kOk);
constexpr std::uint32_t kExchangeRejected = static_cast<std::uint32_t>(ExchangeResult::kRejected);
constexpr std::uint32_t kExchangeFailed = static_cast<std::uint32_t>(ExchangeResult::kFailed);
constexpr std::uint32_t kExchangeTimedOut = static_cast<std::uint32_t>(ExchangeResult::kTimedOut);

// The frame that answered a header, as it came.
struct Acknowledgement {
    std::uint32_t result = 2;  // exchange result of the wait for it
    bool received = false;     // 32 bytes arrived
    Frame bytes{};

    std::uint32_t magic() const;
    std::uint32_t kind() const;
    std::uint32_t thirdWord() const;
    std::uint32_t accepted() const;
    // True for an accepted command acknowledgement.
    bool isAcceptedCommandAck() const;
};

// A command header as the service sends it: thirdWord and fourthWord 0.
Frame CommandHeader(std::uint32_t code, std::uint32_t dataFlag);

// Sends any 32 bytes as a header and reads the 32 that answer it. The
// result is 0 only for an accepted command acknowledgement.
Acknowledgement SendHeader(std::uint32_t connection, const Frame& header, std::uint32_t timeoutMs);

// Answers a header or a block with an acknowledgement of kind. True when
// it was sent.
bool SendAcknowledgement(std::uint32_t connection, std::uint32_t kind, bool accepted, std::uint32_t timeoutMs);

// Announces block, sends it once accepted and waits for its
// acknowledgement. beforeBlock, when given, runs between the accepted data
// header and the block: where a test's service takes its time.
std::uint32_t SendBlock(std::uint32_t connection, const std::vector<std::uint8_t>& block, std::uint32_t timeoutMs,
                        const std::function<void()>& beforeBlock = {});

// The receiving side up to, not including, the last acknowledgement:
// reads a data header, declines (1) a block over sizeLimit, when decline is
// set or when booking cannot book its size (blocks over kUnbookedBlockSize
// only), else accepts it and reads it
// into block, which grows as the bytes arrive. 2 without an answer when the
// frame is no data header. Follow a 0 with AcknowledgeBlock; the booking
// holds the block's size until the caller clears it. accepted tells whether
// the block was accepted: one accepted and not received whole leaves the
// stream out of step.
std::uint32_t ReceiveBlockData(std::uint32_t connection, std::vector<std::uint8_t>& block, std::uint32_t sizeLimit,
                               bool decline, std::uint32_t timeoutMs, BlockBudget::Booking* booking = nullptr,
                               bool* accepted = nullptr);

// The last step of receiving a block: its acknowledgement.
std::uint32_t AcknowledgeBlock(std::uint32_t connection, std::uint32_t timeoutMs);

// A whole receive: ReceiveBlockData, then AcknowledgeBlock.
std::uint32_t ReceiveBlock(std::uint32_t connection, std::vector<std::uint8_t>& block, std::uint32_t sizeLimit,
                           std::uint32_t timeoutMs);

}  // namespace vemo::service

#endif
