/*
 * Sends a named command and waits for its answer, unlike the one-way reports. SendCustomCommand
 * checks its arguments, builds the record and runs the exchange on the service channel. HandOver
 * then copies the answer's data field into memory from the component's allocator.
 */
#include "reports/custom_command.h"

#include "runtime/client_state.h"
#include "transport/protocol.h"
#include "transport/record_fields.h"

#include <cstring>

namespace vemo {

namespace {

void HandOver(const OwnedRecord& reply, VemoAllocProc allocProc, void** block, std::uint32_t* blockSize)
{
    const Field field = FindField(reply.view(), tag::customReply::kData);
    // A missing or empty field leaves both outputs untouched, and the command still ends in kOk.
    if (!field || field.length() == 0) return;
    *blockSize = field.length();
    void* copy = allocProc(field.length());
    *block = copy;
    if (copy != nullptr) std::memcpy(copy, field.data(), field.length());
}

}  // namespace

ExchangeResult SendCustomCommand(const char* name, const void* data, std::uint32_t size, void** reply,
                                 std::uint32_t* replySize)
{
    // Read once, before the wait: the hand-over uses this copy even if the allocators are cleared
    // meanwhile.
    VemoAllocProc allocProc = g_client.allocProc();
    if (reply == nullptr || replySize == nullptr || allocProc == nullptr || name == nullptr || name[0] == '\0') {
        return ExchangeResult::kFailed;
    }
    // Data needs both a pointer and a size: null with size 8 sends the name alone.
    const bool withData = data != nullptr && size > 0;
    RecordFields fields;
    fields.text(tag::customCommand::kName, name);
    if (withData) fields.bytes(tag::customCommand::kData, data, size);
    const BlockPtr record = BuildRecord(kCustomCommandMessage, fields);
    if (!record) return ExchangeResult::kFailed;

    OwnedRecord answer;
    const ExchangeResult r =
        g_client.channel.exchangeUntilStopped(kCustomCommandMessage, record.get(), answer, StopRequested);
    if (r != ExchangeResult::kOk) return r;
    // An exchange that ends in kOk may still have brought no record.
    if (!answer) return ExchangeResult::kFailed;
    HandOver(answer, allocProc, reply, replySize);
    return ExchangeResult::kOk;
}

}  // namespace vemo
