#include "transport/block_transfer.h"

#include "transport/frame.h"
#include "transport/ipc_binding.h"
#include "transport/record_builder.h"

#include <cstdlib>

namespace vemo {

namespace {

bool CanTransfer(const IpcFunctions* ipc, std::uint32_t connection)
{
    return ipc != nullptr && ipc->send != nullptr && ipc->recv != nullptr && connection != 0;
}

std::uint32_t SendBytes(const IpcFunctions* ipc, std::uint32_t connection, const void* data, std::uint32_t size,
                        std::uint32_t timeoutMs)
{
    return ToExchangeResult(ipc->send(connection, data, size, timeoutMs));
}

std::uint32_t ReceiveBytes(const IpcFunctions* ipc, std::uint32_t connection, void* data, std::uint32_t size,
                           std::uint32_t timeoutMs)
{
    return ToExchangeResult(ipc->recv(connection, data, size, timeoutMs));
}

std::uint32_t SendDataAck(const IpcFunctions* ipc, std::uint32_t connection, std::uint32_t accepted,
                          std::uint32_t timeoutMs)
{
    std::uint8_t frame[kFrameSize] = {};
    WriteAckHeader(frame, kDataAckKind, accepted);
    return SendBytes(ipc, connection, frame, kFrameSize, timeoutMs);
}

std::uint32_t ReceiveBlockFrom(const IpcFunctions* ipc, std::uint32_t connection, BlockPtr& block,
                               std::uint32_t& size, std::uint32_t timeoutMs)
{
    std::uint8_t frame[kFrameSize] = {};
    if (std::uint32_t r = ReceiveBytes(ipc, connection, frame, kFrameSize, timeoutMs); r != kExchangeOk) return r;
    if (!IsDataHeader(frame)) return kExchangeFailed;

    const std::uint32_t announced = FrameWord(frame, kFrameCodeOffset);
    // The buffer is had before the block is accepted: a block we could not
    // hold is declined like one over the limit, so its sender never sends
    // it and nothing is awaited. One byte at least, so an empty block is
    // still a block.
    block.reset(announced < kBlockSizeLimit ? static_cast<std::uint8_t*>(std::malloc(announced > 0 ? announced : 1))
                                            : nullptr);
    if (!block) {
        const std::uint32_t r = SendDataAck(ipc, connection, 0, timeoutMs);
        return r == kExchangeOk ? kExchangeRejected : r;
    }
    if (std::uint32_t r = SendDataAck(ipc, connection, 1, timeoutMs); r != kExchangeOk) {
        block.reset();
        return r;
    }
    size = announced;

    std::uint32_t r = announced > 0 ? ReceiveBytes(ipc, connection, block.get(), announced, timeoutMs) : kExchangeOk;
    if (r == kExchangeOk) r = SendDataAck(ipc, connection, 1, timeoutMs);
    if (r != kExchangeOk) {
        block.reset();
        size = 0;
    }
    return r;
}

}  // namespace

std::uint32_t SendCommand(std::uint32_t connection, std::uint32_t code, std::uint32_t dataFlag,
                          std::uint32_t thirdWord, std::uint32_t fourthWord, std::uint32_t timeoutMs)
{
    try {
        const IpcFunctions* ipc = CurrentIpc();
        if (!CanTransfer(ipc, connection)) return kExchangeFailed;
        std::uint8_t frame[kFrameSize] = {};
        WriteCommandHeader(frame, code, dataFlag, thirdWord, fourthWord);
        if (std::uint32_t r = SendBytes(ipc, connection, frame, kFrameSize, timeoutMs); r != kExchangeOk) return r;
        std::uint8_t answer[kFrameSize] = {};
        if (std::uint32_t r = ReceiveBytes(ipc, connection, answer, kFrameSize, timeoutMs); r != kExchangeOk) {
            return r;
        }
        return IsCommandAck(answer) ? kExchangeOk : kExchangeRejected;
    } catch (...) {
        return kExchangeFailed;
    }
}

bool AcknowledgeCommand(std::uint32_t connection, std::uint32_t accepted, std::uint32_t timeoutMs)
{
    try {
        const IpcFunctions* ipc = CurrentIpc();
        if (ipc == nullptr || ipc->send == nullptr || connection == 0) return false;
        std::uint8_t frame[kFrameSize] = {};
        WriteAckHeader(frame, kCommandAckKind, accepted != 0 ? 1 : 0);
        return SendBytes(ipc, connection, frame, kFrameSize, timeoutMs) == kExchangeOk;
    } catch (...) {
        return false;
    }
}

std::uint32_t SendBlock(std::uint32_t connection, const void* data, std::uint32_t size, std::uint32_t timeoutMs)
{
    try {
        const IpcFunctions* ipc = CurrentIpc();
        if (!CanTransfer(ipc, connection) || data == nullptr) return kExchangeFailed;
        std::uint8_t frame[kFrameSize] = {};
        WriteDataHeader(frame, size);
        if (std::uint32_t r = SendBytes(ipc, connection, frame, kFrameSize, timeoutMs); r != kExchangeOk) return r;
        std::uint8_t answer[kFrameSize] = {};
        if (std::uint32_t r = ReceiveBytes(ipc, connection, answer, kFrameSize, timeoutMs); r != kExchangeOk) {
            return r;
        }
        if (!IsDataAck(answer)) return kExchangeRejected;
        if (size > 0) {
            if (std::uint32_t r = SendBytes(ipc, connection, data, size, timeoutMs); r != kExchangeOk) return r;
        }
        if (std::uint32_t r = ReceiveBytes(ipc, connection, answer, kFrameSize, timeoutMs); r != kExchangeOk) {
            return r;
        }
        return IsDataAck(answer) ? kExchangeOk : kExchangeRejected;
    } catch (...) {
        return kExchangeFailed;
    }
}

std::uint32_t SendRecord(std::uint32_t connection, const std::uint8_t* record, std::uint32_t timeoutMs)
{
    if (record == nullptr) return kExchangeFailed;
    return SendBlock(connection, record, RecordTotalSize(record), timeoutMs);
}

std::uint32_t SendCommandWithRecord(std::uint32_t connection, std::uint32_t code, std::uint32_t fourthWord,
                                    const std::uint8_t* record, std::uint32_t timeoutMs)
{
    const std::uint32_t r = SendCommand(connection, code, 1, 0, fourthWord, timeoutMs);
    return r != kExchangeOk ? r : SendRecord(connection, record, timeoutMs);
}

std::uint32_t ReceiveBlock(std::uint32_t connection, std::uint8_t** block, std::uint32_t* size,
                           std::uint32_t timeoutMs)
{
    try {
        const IpcFunctions* ipc = CurrentIpc();
        if (!CanTransfer(ipc, connection) || block == nullptr || size == nullptr) return kExchangeFailed;
        BlockPtr received;
        std::uint32_t receivedSize = 0;
        const std::uint32_t r = ReceiveBlockFrom(ipc, connection, received, receivedSize, timeoutMs);
        *size = receivedSize;
        *block = received.release();
        return r;
    } catch (...) {
        return kExchangeFailed;
    }
}

std::uint32_t ReceiveRecord(std::uint32_t connection, OwnedRecord& record, std::uint32_t timeoutMs)
{
    try {
        record.block.reset();
        record.size = 0;
        const IpcFunctions* ipc = CurrentIpc();
        if (!CanTransfer(ipc, connection)) return kExchangeFailed;
        return ReceiveBlockFrom(ipc, connection, record.block, record.size, timeoutMs);
    } catch (...) {
        record.block.reset();
        record.size = 0;
        return kExchangeFailed;
    }
}

}  // namespace vemo
