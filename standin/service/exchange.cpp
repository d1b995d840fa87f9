#include "standin/service/exchange.h"

#include "transport/ipc_api.h"
#include "transport/frame.h"
#include "transport/wire.h"

namespace vemo::service {

namespace {

std::uint32_t Sent(std::uint32_t connection, const void* data, std::uint32_t size, std::uint32_t timeoutMs)
{
    return static_cast<std::uint32_t>(ToExchangeResult(ToTransferResult(IPC_Send(connection, data, size, timeoutMs))));
}

std::uint32_t Received(std::uint32_t connection, void* data, std::uint32_t size, std::uint32_t timeoutMs)
{
    return static_cast<std::uint32_t>(ToExchangeResult(ToTransferResult(IPC_Recv(connection, data, size, timeoutMs))));
}

}  // namespace

std::uint32_t Acknowledgement::magic() const { return GetU32(bytes.data() + kFrameMagicOffset); }

std::uint32_t Acknowledgement::kind() const { return GetU32(bytes.data() + kFrameCodeOffset); }

std::uint32_t Acknowledgement::thirdWord() const { return GetU32(bytes.data() + kFrameThirdWordOffset); }

std::uint32_t Acknowledgement::accepted() const { return GetU32(bytes.data() + kFrameFlagOffset); }

bool Acknowledgement::isAcceptedCommandAck() const { return received && IsCommandAck(bytes.data()); }

Frame CommandHeader(std::uint32_t code, std::uint32_t dataFlag)
{
    Frame frame{};
    WriteCommandHeader(frame.data(), code, dataFlag, 0, 0);
    return frame;
}

Acknowledgement SendHeader(std::uint32_t connection, const Frame& header, std::uint32_t timeoutMs)
{
    Acknowledgement ack;
    ack.result = Sent(connection, header.data(), kFrameSize, timeoutMs);
    if (ack.result != kExchangeOk) return ack;
    ack.result = Received(connection, ack.bytes.data(), kFrameSize, timeoutMs);
    if (ack.result != kExchangeOk) return ack;
    ack.received = true;
    ack.result = IsCommandAck(ack.bytes.data()) ? kExchangeOk : kExchangeRejected;
    return ack;
}

bool SendAcknowledgement(std::uint32_t connection, std::uint32_t kind, bool accepted, std::uint32_t timeoutMs)
{
    std::uint8_t frame[kFrameSize] = {};
    WriteAckHeader(frame, kind, accepted ? 1 : 0);
    return Sent(connection, frame, kFrameSize, timeoutMs) == kExchangeOk;
}

std::uint32_t SendBlock(std::uint32_t connection, const std::vector<std::uint8_t>& block, std::uint32_t timeoutMs,
                        const std::function<void()>& beforeBlock)
{
    if (block.size() >= kBlockSizeLimit) return kExchangeFailed;
    const auto size = static_cast<std::uint32_t>(block.size());
    std::uint8_t frame[kFrameSize] = {};
    WriteDataHeader(frame, size);
    if (std::uint32_t r = Sent(connection, frame, kFrameSize, timeoutMs); r != kExchangeOk) return r;
    std::uint8_t answer[kFrameSize] = {};
    if (std::uint32_t r = Received(connection, answer, kFrameSize, timeoutMs); r != kExchangeOk) return r;
    if (!IsDataAck(answer)) return kExchangeRejected;
    if (beforeBlock) beforeBlock();
    // An empty block has no bytes to send; the receiver reads none.
    if (size > 0) {
        if (std::uint32_t r = Sent(connection, block.data(), size, timeoutMs); r != kExchangeOk) return r;
    }
    if (std::uint32_t r = Received(connection, answer, kFrameSize, timeoutMs); r != kExchangeOk) return r;
    return IsDataAck(answer) ? kExchangeOk : kExchangeRejected;
}

std::uint32_t ReceiveBlockData(std::uint32_t connection, std::vector<std::uint8_t>& block, std::uint32_t sizeLimit,
                               bool decline, std::uint32_t timeoutMs)
{
    block.clear();
    std::uint8_t frame[kFrameSize] = {};
    if (std::uint32_t r = Received(connection, frame, kFrameSize, timeoutMs); r != kExchangeOk) return r;
    if (!IsDataHeader(frame)) return kExchangeFailed;
    const std::uint32_t announced = FrameWord(frame, kFrameCodeOffset);
    // Judged before anything is allocated: a declined block is never sent.
    if (decline || announced >= kBlockSizeLimit || announced > sizeLimit) {
        const bool sent = SendAcknowledgement(connection, kDataAckKind, false, timeoutMs);
        return sent ? kExchangeRejected : kExchangeFailed;
    }
    if (!SendAcknowledgement(connection, kDataAckKind, true, timeoutMs)) return kExchangeFailed;
    block.resize(announced);
    if (announced == 0) return kExchangeOk;
    const std::uint32_t r = Received(connection, block.data(), announced, timeoutMs);
    if (r != kExchangeOk) block.clear();
    return r;
}

std::uint32_t AcknowledgeBlock(std::uint32_t connection, std::uint32_t timeoutMs)
{
    return SendAcknowledgement(connection, kDataAckKind, true, timeoutMs) ? kExchangeOk : kExchangeFailed;
}

std::uint32_t ReceiveBlock(std::uint32_t connection, std::vector<std::uint8_t>& block, std::uint32_t sizeLimit,
                           std::uint32_t timeoutMs)
{
    const std::uint32_t r = ReceiveBlockData(connection, block, sizeLimit, false, timeoutMs);
    if (r != kExchangeOk) return r;
    const std::uint32_t acknowledged = AcknowledgeBlock(connection, timeoutMs);
    if (acknowledged != kExchangeOk) block.clear();
    return acknowledged;
}

}  // namespace vemo::service
