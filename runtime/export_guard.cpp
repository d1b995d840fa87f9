#include "runtime/export_guard.h"

namespace vemo {

ExportFrame::ExportFrame(const char* name, const void* caller) noexcept : name_(name), scope_(name, caller) {}

ExportFrame::~ExportFrame() = default;

void ExportFrame::threw() noexcept { NoteFailure("out of memory, or an internal error"); }

void ExportFrame::finish(bool failed) const noexcept
{
    if (failed) note_.tell(name_);
}

}  // namespace vemo
