#include "reports/custom_command.h"

#include "runtime/client_state.h"
#include "transport/protocol.h"
#include "transport/record_builder.h"

#include <cstring>
#include <limits>

namespace vemo {

namespace {

void HandOver(const OwnedRecord& reply, VemoAllocProc allocProc, void** block, std::uint32_t* blockSize)
{
    const Field field = FindField(reply.view(), tag::customReply::kData);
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
    VemoAllocProc allocProc = g_client.allocProc();
    if (reply == nullptr || replySize == nullptr || allocProc == nullptr || name == nullptr || name[0] == '\0') {
        return 0;
    }
    const bool withData = data != nullptr && size > 0;
    const std::uint64_t hint =
        static_cast<std::uint64_t>(StringFieldSize(name)) + (withData ? kFieldHeaderSize + std::uint64_t{size} : 0);
    if (hint > std::numeric_limits<std::uint32_t>::max()) return 0;
    RecordBuilder* b = CreateRecord(kCustomCommandMessage, 0, static_cast<std::uint32_t>(hint));
    AddStringField(b, tag::customCommand::kName, name);
    if (withData) AddField(b, tag::customCommand::kData, data, size);
    BlockPtr record(FinishRecord(b));
    if (!record) return 0;

    OwnedRecord answer;
    if (g_client.channel.exchangeUntilStopped(kCustomCommandMessage, record.get(), answer, StopRequested) !=
            ExchangeResult::kOk ||
        !answer) {
        return 0;
    }
    HandOver(answer, allocProc, reply, replySize);
    return 1;
}

}  // namespace vemo
