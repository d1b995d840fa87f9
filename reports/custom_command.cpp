#include "reports/custom_command.h"

#include "reports/message_codes.h"
#include "runtime/client_state.h"
#include "transport/block_transfer.h"
#include "transport/frame.h"
#include "transport/record_builder.h"

#include <cstring>
#include <limits>

namespace vemo {

namespace {

std::uint32_t AwaitReply(std::uint32_t connection, OwnedRecord& reply)
{
    std::uint32_t result = kExchangeFailed;
    while (g_client.stopFlag.load() != kStopRequested) {
        result = ReceiveRecord(connection, reply, kReplyPollMs);
        if (result != kExchangeTimedOut) break;
        platform::SleepMs(kReplyPauseMs);
    }
    return result;
}

void HandOver(const OwnedRecord& reply, VemoAllocProc allocProc, void** block, std::uint32_t* blockSize)
{
    const Field field = FindField(reply.view(), 1001);
    if (!field || field.length() == 0) return;
    *blockSize = field.length();
    void* copy = allocProc(field.length());
    *block = copy;
    if (copy != nullptr) std::memcpy(copy, field.data(), field.length());
}

}  // namespace

std::uint32_t SendCustomCommand(const char* name, const void* data, std::uint32_t size, void** reply,
                                std::uint32_t* replySize)
{
    VemoAllocProc allocProc = g_client.allocProc.load();
    if (reply == nullptr || replySize == nullptr || allocProc == nullptr || name == nullptr || name[0] == '\0') {
        return 0;
    }
    const bool withData = data != nullptr && size > 0;
    const std::uint64_t hint =
        static_cast<std::uint64_t>(StringFieldSize(name)) + (withData ? kFieldHeaderSize + std::uint64_t{size} : 0);
    if (hint > std::numeric_limits<std::uint32_t>::max()) return 0;
    RecordBuilder* b = CreateRecord(kCustomCommandMessage, 0, static_cast<std::uint32_t>(hint));
    AddStringField(b, 1001, name);
    if (withData) AddField(b, 1002, data, size);
    BlockPtr record(FinishRecord(b));
    if (!record || !IsValidConnection(g_client.serviceConnection.load())) return 0;

    RequestLockGuard lock;
    if (!lock.held()) return 0;
    const std::uint32_t connection = g_client.serviceConnection.load();
    if (SendCommandWithRecord(connection, kCustomCommandMessage, 0, record.get(), kRequestTimeoutMs) != kExchangeOk) {
        return 0;
    }
    OwnedRecord answer;
    if (AwaitReply(connection, answer) != kExchangeOk || !answer) return 0;
    HandOver(answer, allocProc, reply, replySize);
    return 1;
}

}  // namespace vemo
