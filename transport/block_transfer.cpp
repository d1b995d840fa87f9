#include "transport/block_transfer.h"

#include "transport/frame.h"
#include "transport/ipc_binding.h"
#include "transport/protocol.h"
#include "transport/record_builder.h"

#include <cstdlib>
#include <utility>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

namespace vemo {

namespace {

using enum ExchangeResult;

bool CanTransfer(std::uint32_t connection) { return ipc::CanTransfer() && connection != 0; }

ExchangeResult Counted(TransferResult transfer, TransferTally* tally)
{
    if (tally != nullptr) {
        if (transfer == TransferResult::kDone) {
            ++tally->whole;
        } else {
            tally->broken = transfer;
        }
    }
    return ToExchangeResult(transfer);
}

ExchangeResult SendBytes(std::uint32_t connection, const void* data, std::uint32_t size, std::uint32_t timeoutMs,
                         TransferTally* tally = nullptr)
{
    return Counted(ToTransferResult(ipc::Send(connection, data, size, timeoutMs)), tally);
}

ExchangeResult ReceiveBytes(std::uint32_t connection, void* data, std::uint32_t size, std::uint32_t timeoutMs,
                            TransferTally* tally = nullptr)
{
    return Counted(ToTransferResult(ipc::Recv(connection, data, size, timeoutMs)), tally);
}

ExchangeResult SendDataAck(std::uint32_t connection, std::uint32_t accepted, std::uint32_t timeoutMs,
                           TransferTally* tally)
{
    std::uint8_t frame[kFrameSize] = {};
    WriteAckHeader(frame, kDataAckKind, accepted);
    return SendBytes(connection, frame, kFrameSize, timeoutMs, tally);
}

// The bytes of a block past those received are no record's: a reader that
// strays there is a fault that the address sanitizer should see, as it sees
// one past a block of the exact size.
void MarkUnused([[maybe_unused]] std::uint8_t* block, [[maybe_unused]] std::uint32_t used,
                [[maybe_unused]] std::uint32_t capacity)
{
#ifdef __SANITIZE_ADDRESS__
    if (capacity > used) __asan_poison_memory_region(block + used, capacity - used);
#endif
}

void MarkUsable([[maybe_unused]] std::uint8_t* block, [[maybe_unused]] std::uint32_t capacity)
{
#ifdef __SANITIZE_ADDRESS__
    __asan_unpoison_memory_region(block, capacity);
#endif
}

// headerWaitMs bounds the wait for the data header alone; once one has come,
// the block and its acknowledgements get timeoutMs. A block announced larger
// than maxSize is declined.
ExchangeResult ReceiveBlockFrom(std::uint32_t connection, OwnedRecord& record, std::uint32_t headerWaitMs,
                                std::uint32_t timeoutMs, SpareBlock* spare, std::uint32_t maxSize,
                                TransferTally* tally)
{
    record = OwnedRecord{};
    if (!CanTransfer(connection)) return kFailed;
    std::uint8_t frame[kFrameSize] = {};
    if (ExchangeResult r = ReceiveBytes(connection, frame, kFrameSize, headerWaitMs, tally); r != kOk) return r;
    if (!IsDataHeader(frame)) return kFailed;

    const std::uint32_t announced = FrameWord(frame, kFrameCodeOffset);
    // The buffer is had before the block is accepted: a block we could not
    // hold, or larger than the caller can need, is declined like one over
    // the limit, so its sender never sends it and nothing is awaited. One
    // byte at least, so an empty block is still a block.
    const bool acceptable = announced < kBlockSizeLimit && announced <= maxSize;
    BlockPtr block;
    std::uint32_t capacity = announced > 0 ? announced : 1;
    if (acceptable && spare != nullptr && spare->block && spare->size >= announced) {
        block = std::move(spare->block);
        capacity = spare->size;
        spare->size = 0;
        MarkUsable(block.get(), capacity);
    } else if (acceptable) {
        if (spare != nullptr && capacity < kSpareMinSize) capacity = kSpareMinSize;
        block.reset(static_cast<std::uint8_t*>(std::malloc(capacity)));
    }
    if (!block) {
        const ExchangeResult r = SendDataAck(connection, 0, timeoutMs, tally);
        return r == kOk ? kRejected : r;
    }
    ExchangeResult r = SendDataAck(connection, 1, timeoutMs, tally);
    if (r == kOk && announced > 0) r = ReceiveBytes(connection, block.get(), announced, timeoutMs, tally);
    if (r == kOk) r = SendDataAck(connection, 1, timeoutMs, tally);
    if (r != kOk) return r;
    MarkUnused(block.get(), announced, capacity);
    record.block = std::move(block);
    record.size = announced;
    return kOk;
}

}  // namespace

ExchangeResult SendCommand(std::uint32_t connection, std::uint32_t code, std::uint32_t dataFlag,
                           std::uint32_t thirdWord, std::uint32_t fourthWord, std::uint32_t timeoutMs,
                           TransferTally* tally)
{
    if (!CanTransfer(connection)) return kFailed;
    std::uint8_t frame[kFrameSize] = {};
    WriteCommandHeader(frame, code, dataFlag, thirdWord, fourthWord);
    if (ExchangeResult r = SendBytes(connection, frame, kFrameSize, timeoutMs, tally); r != kOk) return r;
    std::uint8_t answer[kFrameSize] = {};
    if (ExchangeResult r = ReceiveBytes(connection, answer, kFrameSize, timeoutMs, tally); r != kOk) {
        return r;
    }
    return IsCommandAck(answer) ? kOk : kRejected;
}

ExchangeResult AcknowledgeCommand(std::uint32_t connection, bool accepted, std::uint32_t timeoutMs)
{
    if (!CanTransfer(connection)) return kFailed;
    std::uint8_t frame[kFrameSize] = {};
    WriteAckHeader(frame, kCommandAckKind, accepted ? 1 : 0);
    return SendBytes(connection, frame, kFrameSize, timeoutMs);
}

// Takes the probe command, or a code from kAttachCommand to kLastCommand inclusive, and only with
// a zero third word. The data flag and the fourth word are not looked at here.
bool IsAcceptableCommand(const std::uint8_t* header)
{
    if (header == nullptr) return false;
    if (FrameWord(header, kFrameThirdWordOffset) != 0) return false;
    const std::uint32_t code = FrameWord(header, kFrameCodeOffset);
    return code == kProbeCommand || (code >= kAttachCommand && code <= kLastCommand);
}

CommandReceipt ReceiveCommand(std::uint32_t connection, std::uint8_t (&header)[kFrameSize], std::uint32_t waitMs,
                              std::uint32_t timeoutMs)
{
    if (!CanTransfer(connection)) return CommandReceipt::kConnectionLost;
    switch (ToTransferResult(ipc::Recv(connection, header, kFrameSize, waitMs))) {
    case TransferResult::kDone: break;
    case TransferResult::kPeerClosed: return CommandReceipt::kConnectionLost;
    // Nothing came in this wait, a failure counting as such; the connection
    // stays usable.
    case TransferResult::kTimedOut:
    case TransferResult::kFailed: return CommandReceipt::kNothing;
    }
    if (!IsAcceptableCommand(header)) {
        AcknowledgeCommand(connection, false, timeoutMs);
        return CommandReceipt::kNothing;
    }
    if (AcknowledgeCommand(connection, true, timeoutMs) != kOk) return CommandReceipt::kNothing;
    return FrameWord(header, kFrameCodeOffset) == kProbeCommand ? CommandReceipt::kNothing : CommandReceipt::kCommand;
}

ExchangeResult SendBlock(std::uint32_t connection, const void* data, std::uint32_t size, std::uint32_t timeoutMs,
                         TransferTally* tally)
{
    if (!CanTransfer(connection) || data == nullptr) return kFailed;
    std::uint8_t frame[kFrameSize] = {};
    WriteDataHeader(frame, size);
    if (ExchangeResult r = SendBytes(connection, frame, kFrameSize, timeoutMs, tally); r != kOk) return r;
    std::uint8_t answer[kFrameSize] = {};
    if (ExchangeResult r = ReceiveBytes(connection, answer, kFrameSize, timeoutMs, tally); r != kOk) {
        return r;
    }
    if (!IsDataAck(answer)) return kRejected;
    if (size > 0) {
        if (ExchangeResult r = SendBytes(connection, data, size, timeoutMs, tally); r != kOk) return r;
    }
    if (ExchangeResult r = ReceiveBytes(connection, answer, kFrameSize, timeoutMs, tally); r != kOk) {
        return r;
    }
    return IsDataAck(answer) ? kOk : kRejected;
}

ExchangeResult SendRecord(std::uint32_t connection, const std::uint8_t* record, std::uint32_t timeoutMs,
                          TransferTally* tally)
{
    if (record == nullptr) return kFailed;
    return SendBlock(connection, record, RecordTotalSize(record), timeoutMs, tally);
}

ExchangeResult SendCommandWithRecord(std::uint32_t connection, std::uint32_t code, std::uint32_t fourthWord,
                                     const std::uint8_t* record, std::uint32_t timeoutMs, TransferTally* tally)
{
    const ExchangeResult r = SendCommand(connection, code, 1, 0, fourthWord, timeoutMs, tally);
    return r != kOk ? r : SendRecord(connection, record, timeoutMs, tally);
}

ExchangeResult ReceiveRecord(std::uint32_t connection, OwnedRecord& record, std::uint32_t timeoutMs, SpareBlock* spare,
                             std::uint32_t maxSize, TransferTally* tally)
{
    return ReceiveBlockFrom(connection, record, timeoutMs, timeoutMs, spare, maxSize, tally);
}

ExchangeResult PollRecord(std::uint32_t connection, OwnedRecord& record, std::uint32_t headerWaitMs,
                          std::uint32_t timeoutMs, SpareBlock* spare, std::uint32_t maxSize, TransferTally* tally)
{
    return ReceiveBlockFrom(connection, record, headerWaitMs, timeoutMs, spare, maxSize, tally);
}

}  // namespace vemo
