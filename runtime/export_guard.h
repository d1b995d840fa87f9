// Where C meets C++: no exception ever leaves an export. Processor faults
// are caught at the foreign edges beneath, never here.
#ifndef VEMO_RUNTIME_EXPORT_GUARD_H
#define VEMO_RUNTIME_EXPORT_GUARD_H

#include "runtime/failure_note.h"
#include "transport/foreign_edge.h"

namespace vemo {

// One export's frame: its name and caller for the fault lines, and the note
// of why it failed. Out of line, so each export pays a call for it.
class ExportFrame {
public:
    ExportFrame(const char* name, const void* caller) noexcept;
    ~ExportFrame();
    ExportFrame(const ExportFrame&) = delete;
    ExportFrame& operator=(const ExportFrame&) = delete;

    // Notes that the export's work threw.
    void threw() noexcept;
    // Tells the noted reason on the debugger channel when failed.
    void finish(bool failed) const noexcept;

private:
    const char* name_;
    EdgeScope scope_;
    FailureNote note_;
};

// Runs body under the export's name and returns its result, or failure when
// it throws; a failure whose reason was noted is told on the debugger
// channel. Always inlined into the export, so that the return address is
// the component's call of the export: the fault lines name it.
template <typename Result, typename Body>
[[gnu::always_inline]] inline Result AtExport(const char* name, Result failure, Body&& body) noexcept
{
    ExportFrame frame(name, __builtin_return_address(0));
    Result result = failure;
    try {
        result = body();
    } catch (...) {
        frame.threw();
    }
    frame.finish(result == failure);
    return result;
}

}  // namespace vemo

#endif
