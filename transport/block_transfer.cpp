#include "transport/block_transfer.h"

#include "transport/frame.h"
#include "transport/ipc_binding.h"
#include "transport/protocol.h"
#include "transport/record_builder.h"

#include <cstdlib>
#include <utility>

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

// headerWaitMs bounds the wait for the data header alone; once one has come,
// the block and its acknowledgements get timeoutMs. A block announced larger
// than maxSize is declined.
ExchangeResult ReceiveBlockFrom(std::uint32_t connection, BlockPtr& block, std::uint32_t& size,
                                std::uint32_t headerWaitMs, std::uint32_t timeoutMs, SpareBlock* spare = nullptr,
                                std::uint32_t maxSize = kMaxBlockSize, TransferTally* tally = nullptr)
{
    std::uint8_t frame[kFrameSize] = {};
    if (ExchangeResult r = ReceiveBytes(connection, frame, kFrameSize, headerWaitMs, tally); r != kOk) return r;
    if (!IsDataHeader(frame)) return kFailed;

    const std::uint32_t announced = FrameWord(frame, kFrameCodeOffset);
    // The buffer is had before the block is accepted: a block we could not
    // hold, or larger than the caller can need, is declined like one over
    // the limit, so its sender never sends it and nothing is awaited. One
    // byte at least, so an empty block is still a block.
    const bool acceptable = announced < kBlockSizeLimit && announced <= maxSize;
    if (acceptable && spare != nullptr && spare->block && spare->size >= announced) {
        block = std::move(spare->block);
        spare->size = 0;
    } else {
        block.reset(acceptable ? static_cast<std::uint8_t*>(std::malloc(announced > 0 ? announced : 1)) : nullptr);
    }
    if (!block) {
        const ExchangeResult r = SendDataAck(connection, 0, timeoutMs, tally);
        return r == kOk ? kRejected : r;
    }
    if (ExchangeResult r = SendDataAck(connection, 1, timeoutMs, tally); r != kOk) {
        block.reset();
        return r;
    }
    size = announced;

    ExchangeResult r = announced > 0 ? ReceiveBytes(connection, block.get(), announced, timeoutMs, tally) : kOk;
    if (r == kOk) r = SendDataAck(connection, 1, timeoutMs, tally);
    if (r != kOk) {
        block.reset();
        size = 0;
    }
    return r;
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

ExchangeResult ReceiveBlock(std::uint32_t connection, std::uint8_t** block, std::uint32_t* size,
                            std::uint32_t timeoutMs)
{
    if (!CanTransfer(connection) || block == nullptr || size == nullptr) return kFailed;
    BlockPtr received;
    std::uint32_t receivedSize = 0;
    const ExchangeResult r = ReceiveBlockFrom(connection, received, receivedSize, timeoutMs, timeoutMs);
    *size = receivedSize;
    *block = received.release();
    return r;
}

ExchangeResult ReceiveRecord(std::uint32_t connection, OwnedRecord& record, std::uint32_t timeoutMs, SpareBlock* spare,
                             std::uint32_t maxSize, TransferTally* tally)
{
    return PollRecord(connection, record, timeoutMs, timeoutMs, spare, maxSize, tally);
}

ExchangeResult PollRecord(std::uint32_t connection, OwnedRecord& record, std::uint32_t headerWaitMs,
                          std::uint32_t timeoutMs, SpareBlock* spare, std::uint32_t maxSize, TransferTally* tally)
{
    record.block.reset();
    record.size = 0;
    if (!CanTransfer(connection)) return kFailed;
    return ReceiveBlockFrom(connection, record.block, record.size, headerWaitMs, timeoutMs, spare, maxSize, tally);
}

}  // namespace vemo
