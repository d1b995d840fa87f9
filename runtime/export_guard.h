// Where C meets C++: no exception ever leaves an export. Processor faults
// are caught at the foreign edges beneath, never here.
#ifndef VEMO_RUNTIME_EXPORT_GUARD_H
#define VEMO_RUNTIME_EXPORT_GUARD_H

#include "runtime/failure_note.h"
#include "transport/foreign_edge.h"

namespace vemo {

// Runs body under the export's name and returns its result, or failure when
// it throws; a failure whose reason was noted is told on the debugger
// channel. Always inlined into the export, so that the return address is
// the component's call of the export: the fault lines name it.
template <typename Result, typename Body>
[[gnu::always_inline]] inline Result AtExport(const char* name, Result failure, Body&& body) noexcept
{
    const EdgeScope scope(name, __builtin_return_address(0));
    const FailureNote note;
    Result result = failure;
    try {
        result = body();
    } catch (...) {
        NoteFailure("out of memory, or an internal error");
    }
    if (result == failure) note.tell(name);
    return result;
}

}  // namespace vemo

#endif
