/*
 * Runs the command and block exchanges over IPC_Send and IPC_Recv, turning each transport result
 * into an exchange result word. Steps run strictly in turn, and the first that fails ends the
 * routine. timeoutMs is handed anew to each step, so the four transfers of SendBlock at 30000 can
 * add up to 120 seconds; only the incoming bytes of a block share one deadline. ReceiveBlockData
 * stops before the last acknowledgement, so a caller can work on the block while the sender still
 * waits; ReceiveBlock joins both halves.
 */
#include "standin/service/exchange.h"

#include "transport/ipc_api.h"
#include "transport/frame.h"
#include "transport/wire.h"

#include <algorithm>
#include <chrono>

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

// The first step fits a report at once; later ones are larger, so a big
// block takes few transfers.
constexpr std::uint32_t kFirstStep = 64u * 1024;
constexpr std::uint32_t kLaterStep = 1u << 20;

// What is left of a block's time, in whole milliseconds rounded up; 0 once
// it has run out.
std::uint32_t RemainingMs(std::chrono::steady_clock::time_point end)
{
    // Rounding up matters: 0.2 ms left becomes 1, since the caller takes 0 as time run out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<std::uint32_t>(left);
}

// Receives announced bytes in steps, growing the buffer only as they come:
// an announcement alone costs no memory, whatever it says. The whole block
// has timeoutMs.
std::uint32_t ReceiveGrowing(std::uint32_t connection, std::vector<std::uint8_t>& block, std::uint32_t announced,
                             std::uint32_t timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint32_t done = 0;
    while (done < announced) {
        // 3 MiB announced arrives as 64 KiB, 1 MiB, 1 MiB and the last 960 KiB.
        const std::uint32_t step = std::min(announced - done, done == 0 ? kFirstStep : kLaterStep);
        // For those 3 MiB, an empty buffer is reserved at 64, 1088, 2176 and then 3072 KiB, where
        // the cap replaces the doubled 4352.
        if (block.capacity() < std::size_t{done} + step) {
            // Doubling keeps the copies linear; never past the announced size.
            const std::size_t grown = std::max<std::size_t>(std::size_t{done} + step, block.capacity() * 2);
            block.reserve(std::min<std::size_t>(grown, announced));
        }
        block.resize(std::size_t{done} + step);
        const std::uint32_t left = RemainingMs(end);
        // With no time left the transport is not called at all. A time-out is reported as such
        // only while no byte has come; later it counts as a failure.
        const std::uint32_t r = left == 0 ? kExchangeTimedOut : Received(connection, block.data() + done, step, left);
        // Cut short after part of it came, the stream is out of step.
        if (r != kExchangeOk) return done == 0 ? r : kExchangeFailed;
        done += step;
    }
    return kExchangeOk;
}

}  // namespace

std::uint32_t Acknowledgement::magic() const { return GetU32(bytes.data() + kFrameMagicOffset); }

std::uint32_t Acknowledgement::kind() const { return GetU32(bytes.data() + kFrameCodeOffset); }

std::uint32_t Acknowledgement::thirdWord() const { return GetU32(bytes.data() + kFrameThirdWordOffset); }

std::uint32_t Acknowledgement::accepted() const { return GetU32(bytes.data() + kFrameFlagOffset); }

// received is tested first, so the bytes of an answer that did not arrive whole are not judged.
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
    // Set before the frame is judged: a refusal leaves received true and its bytes readable, with
    // the result at kExchangeRejected.
    ack.received = true;
    ack.result = IsCommandAck(ack.bytes.data()) ? kExchangeOk : kExchangeRejected;
    return ack;
}

bool SendAcknowledgement(std::uint32_t connection, std::uint32_t kind, bool accepted, std::uint32_t timeoutMs)
{
    std::uint8_t frame[kFrameSize] = {};
    WriteAckHeader(frame, kind, accepted ? 1 : 0);
    // A time-out and a failure both become false here, so callers report kExchangeFailed for
    // either.
    return Sent(connection, frame, kFrameSize, timeoutMs) == kExchangeOk;
}

std::uint32_t SendBlock(std::uint32_t connection, const std::vector<std::uint8_t>& block, std::uint32_t timeoutMs,
                        const std::function<void()>& beforeBlock)
{
    // Checked before anything is sent, so the peer sees nothing of a block that is too large and
    // the stream stays in step.
    if (block.size() >= kBlockSizeLimit) return kExchangeFailed;
    const auto size = static_cast<std::uint32_t>(block.size());
    std::uint8_t frame[kFrameSize] = {};
    WriteDataHeader(frame, size);
    if (std::uint32_t r = Sent(connection, frame, kFrameSize, timeoutMs); r != kExchangeOk) return r;
    std::uint8_t answer[kFrameSize] = {};
    if (std::uint32_t r = Received(connection, answer, kFrameSize, timeoutMs); r != kExchangeOk) return r;
    // The receiver declined, so it reads no block bytes; sending them now would make it take them
    // for the next frame.
    if (!IsDataAck(answer)) return kExchangeRejected;
    if (beforeBlock) beforeBlock();
    // An empty block has no bytes to send; the receiver reads none.
    if (size > 0) {
        if (std::uint32_t r = Sent(connection, block.data(), size, timeoutMs); r != kExchangeOk) return r;
    }
    // The same buffer takes the second answer. The block counts as delivered only when this one is
    // an accepting acknowledgement as well.
    if (std::uint32_t r = Received(connection, answer, kFrameSize, timeoutMs); r != kExchangeOk) return r;
    return IsDataAck(answer) ? kExchangeOk : kExchangeRejected;
}

std::uint32_t ReceiveBlockData(std::uint32_t connection, std::vector<std::uint8_t>& block, std::uint32_t sizeLimit,
                               bool decline, std::uint32_t timeoutMs, BlockBudget::Booking* booking, bool* accepted)
{
    block.clear();
    // Cleared up front, so each return before the acceptance reports false.
    if (accepted != nullptr) *accepted = false;
    std::uint8_t frame[kFrameSize] = {};
    if (std::uint32_t r = Received(connection, frame, kFrameSize, timeoutMs); r != kExchangeOk) return r;
    if (!IsDataHeader(frame)) return kExchangeFailed;
    // In the test below take() comes last, so a block declined on other grounds books nothing.
    // With a booking given, 65536 bytes pass without it and 65537 need it.
    const std::uint32_t announced = FrameWord(frame, kFrameCodeOffset);
    // Judged before anything is allocated: a declined block is never sent.
    if (decline || announced >= kBlockSizeLimit || announced > sizeLimit ||
        (booking != nullptr && announced > kUnbookedBlockSize && !booking->take(announced))) {
        const bool sent = SendAcknowledgement(connection, kDataAckKind, false, timeoutMs);
        // kExchangeRejected means the refusal went out and the stream is still in step; if it
        // could not be sent, the result is kExchangeFailed.
        return sent ? kExchangeRejected : kExchangeFailed;
    }
    if (!SendAcknowledgement(connection, kDataAckKind, true, timeoutMs)) return kExchangeFailed;
    // Set before the bytes are read, so a failure from here on shows the caller an accepted block
    // that did not arrive whole.
    if (accepted != nullptr) *accepted = true;
    const std::uint32_t r = ReceiveGrowing(connection, block, announced, timeoutMs);
    if (r != kExchangeOk) {
        // Part of a block is never handed out, and its memory is given up rather than kept in the
        // caller's buffer.
        block.clear();
        block.shrink_to_fit();
    }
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
    // The sender may not know that its block arrived, so the caller gets no data with a failed
    // result.
    if (acknowledged != kExchangeOk) block.clear();
    return acknowledged;
}

}  // namespace vemo::service
