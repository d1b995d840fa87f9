#include "reports/custom_command.h"

#include "runtime/client_state.h"
#include "runtime/component_calls.h"
#include "transport/foreign_edge.h"
#include "transport/protocol.h"
#include "transport/record_fields.h"

namespace vemo {

namespace {

// Gives the reply's field 1001 to the component in a block of its own
// allocator. The block is filled before its address is stored, so that a
// block the component could not be given goes back to its freeProc instead
// of being lost. False when any step faulted.
bool HandOver(const OwnedRecord& reply, VemoAllocProc allocProc, void** block, std::uint32_t* blockSize)
{
    const Field field = FindField(reply.view(), tag::customReply::kData);
    if (!field || field.length() == 0) return true;
    const std::uint32_t length = field.length();
    if (!WriteComponentValue(blockSize, length)) return false;
    const std::optional<void*> copy = CallAllocProc(allocProc, length);
    if (!copy) return false;
    if (*copy == nullptr) return WriteComponentValue<void*>(block, nullptr);
    if (WriteComponentMemory(*copy, field.data(), length) && WriteComponentValue(block, *copy)) return true;
    if (VemoFreeProc freeProc = g_client.freeProc()) CallFreeProc(freeProc, *copy);
    return false;
}

}  // namespace

ExchangeResult SendCustomCommand(const char* name, const void* data, std::uint32_t size, void** reply,
                                 std::uint32_t* replySize)
{
    VemoAllocProc allocProc = g_client.allocProc();
    if (reply == nullptr || replySize == nullptr || allocProc == nullptr || name == nullptr || name[0] == '\0') {
        return ExchangeResult::kFailed;
    }
    const bool withData = data != nullptr && size > 0;
    RecordFields fields;
    fields.text(tag::customCommand::kName, name);
    // The component's data goes straight into the record, copied once.
    if (withData) fields.copiedBytes(tag::customCommand::kData, data, size, ReadComponentMemory);
    const BlockPtr record = BuildRecord(kCustomCommandMessage, fields);
    if (!record) return ExchangeResult::kFailed;

    OwnedRecord answer;
    const ExchangeResult r =
        g_client.channel.exchangeUntilStopped(kCustomCommandMessage, record.get(), answer, StopRequested);
    if (r != ExchangeResult::kOk) return r;
    if (!answer) return ExchangeResult::kFailed;
    // The reply came; a fault while it was handed over fails the export.
    return HandOver(answer, allocProc, reply, replySize) ? ExchangeResult::kOk : ExchangeResult::kFailed;
}

}  // namespace vemo
