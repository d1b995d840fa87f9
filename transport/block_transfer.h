// The two exchanges all traffic with the service is made of: the command
// exchange (header, acknowledgement) and the data-block exchange (data header,
// acknowledgement, block, acknowledgement). Each returns an ExchangeResult and
// keeps nothing between calls; callers sharing a connection serialise.
#ifndef VEMO_TRANSPORT_BLOCK_TRANSFER_H
#define VEMO_TRANSPORT_BLOCK_TRANSFER_H

#include "transport/frame.h"
#include "transport/protocol.h"
#include "transport/record_reader.h"

#include <cstdint>

namespace vemo {

// What the transfers of one or more exchanges on a connection came to, for
// a caller that must know whether the stream is still in step. A frame
// judged foreign or declined came whole and leaves it in step; a transfer
// that failed or timed out after an earlier one went through leaves the
// peer somewhere unknown. The routines that take one add to it.
struct TransferTally {
    // Transfers that moved their whole count.
    std::uint32_t whole = 0;
    // How the transfer that ended the exchange went; kDone when none did.
    TransferResult broken = TransferResult::kDone;
};

// Sends a command header and waits for an accepted command acknowledgement.
ExchangeResult SendCommand(std::uint32_t connection, std::uint32_t code, std::uint32_t dataFlag,
                           std::uint32_t thirdWord, std::uint32_t fourthWord, std::uint32_t timeoutMs,
                           TransferTally* tally = nullptr);

// Answers a command header; kOk when the acknowledgement was sent.
ExchangeResult AcknowledgeCommand(std::uint32_t connection, bool accepted, std::uint32_t timeoutMs);

// True for a header whose third word is 0 and whose code is the probe (0)
// or a command code; false without a header.
bool IsAcceptableCommand(const std::uint8_t* header);

enum class CommandReceipt {
    kCommand,         // a command was accepted and acknowledged; its header is in place
    kNothing,         // nothing to carry out: no header in the wait, a probe, or a refused header
    kConnectionLost,  // the connection is unusable
};

// The responder's side of the command exchange: waits up to waitMs for a
// command header, then accepts or refuses it with an acknowledgement sent
// within timeoutMs.
CommandReceipt ReceiveCommand(std::uint32_t connection, std::uint8_t (&header)[kFrameSize], std::uint32_t waitMs,
                              std::uint32_t timeoutMs);

// Announces, sends and has acknowledged one block of size bytes.
ExchangeResult SendBlock(std::uint32_t connection, const void* data, std::uint32_t size, std::uint32_t timeoutMs,
                         TransferTally* tally = nullptr);

// A request: a command header with code and a data flag, then record as
// its block. The first result that is not kOk, else kOk.
ExchangeResult SendCommandWithRecord(std::uint32_t connection, std::uint32_t code, std::uint32_t fourthWord,
                                     const std::uint8_t* record, std::uint32_t timeoutMs,
                                     TransferTally* tally = nullptr);

// SendBlock over a finished record's total size; kFailed for a null record.
ExchangeResult SendRecord(std::uint32_t connection, const std::uint8_t* record, std::uint32_t timeoutMs,
                          TransferTally* tally = nullptr);

// A heap block kept for the next receive, and the bytes it holds.
struct SpareBlock {
    BlockPtr block;
    std::uint32_t size = 0;
};

// The least a block received with a spare at hand holds, so that a small
// reply's block can carry the next small reply too.
constexpr std::uint32_t kSpareMinSize = 4096;

// Receives one announced block into a heap block that passes to the record,
// which keeps the received size, so readers stay inside the block. A block
// over the size limit or announced larger than maxSize, or one for which no
// memory could be had, is declined and gives kRejected, and nothing more is
// read. On any result but kOk the record is empty. With a spare that is large
// enough, the block is received into the spare's block, which then passes to
// the record; otherwise, with a spare at hand, the new block holds at least
// kSpareMinSize bytes.
ExchangeResult ReceiveRecord(std::uint32_t connection, OwnedRecord& record, std::uint32_t timeoutMs,
                             SpareBlock* spare = nullptr, std::uint32_t maxSize = kMaxBlockSize,
                             TransferTally* tally = nullptr);

// ReceiveRecord for a reply that may be long in coming: only the wait for
// its data header is bounded by headerWaitMs and may time out. Once a header
// has come, the block and its acknowledgements belong to the exchange and
// get timeoutMs, so a block that follows its header late is still read.
ExchangeResult PollRecord(std::uint32_t connection, OwnedRecord& record, std::uint32_t headerWaitMs,
                          std::uint32_t timeoutMs, SpareBlock* spare = nullptr, std::uint32_t maxSize = kMaxBlockSize,
                          TransferTally* tally = nullptr);

}  // namespace vemo

#endif
