// The two exchanges all traffic with the service is made of: the command
// exchange (header, acknowledgement) and the data-block exchange (data header,
// acknowledgement, block, acknowledgement). Each returns an ExchangeResult and
// keeps nothing between calls; callers sharing a connection serialise.
#ifndef VEMO_TRANSPORT_BLOCK_TRANSFER_H
#define VEMO_TRANSPORT_BLOCK_TRANSFER_H

#include "transport/record_reader.h"

#include <cstdint>

namespace vemo {

// Blocks announced with this size or more are declined.
constexpr std::uint32_t kBlockSizeLimit = 0x8FFFFFFF;

// Sends a command header and waits for an accepted command acknowledgement.
std::uint32_t SendCommand(std::uint32_t connection, std::uint32_t code, std::uint32_t dataFlag,
                          std::uint32_t thirdWord, std::uint32_t fourthWord, std::uint32_t timeoutMs);

// Answers a command header; true when the acknowledgement was sent.
bool AcknowledgeCommand(std::uint32_t connection, std::uint32_t accepted, std::uint32_t timeoutMs);

// Announces, sends and has acknowledged one block of size bytes.
std::uint32_t SendBlock(std::uint32_t connection, const void* data, std::uint32_t size, std::uint32_t timeoutMs);

// A request: a command header with code and a data flag, then record as
// its block. The first result that is not 0, else 0.
std::uint32_t SendCommandWithRecord(std::uint32_t connection, std::uint32_t code, std::uint32_t fourthWord,
                                    const std::uint8_t* record, std::uint32_t timeoutMs);

// SendBlock over a finished record's total size; 2 for a null record.
std::uint32_t SendRecord(std::uint32_t connection, const std::uint8_t* record, std::uint32_t timeoutMs);

// Receives one announced block into a new heap block that passes to the
// caller. A block over the size limit, or one for which no memory could be
// had, is declined and gives 1. On any result but 0 block and size are null
// and 0 (nothing stored when the places are null).
std::uint32_t ReceiveBlock(std::uint32_t connection, std::uint8_t** block, std::uint32_t* size,
                           std::uint32_t timeoutMs);

// ReceiveBlock into an owned record that keeps the received size, so readers
// stay inside the block.
std::uint32_t ReceiveRecord(std::uint32_t connection, OwnedRecord& record, std::uint32_t timeoutMs);

}  // namespace vemo

#endif
