// Where C meets C++: no exception ever leaves an export. Processor faults
// are caught at the foreign edges beneath, never here.
#ifndef VEMO_RUNTIME_EXPORT_GUARD_H
#define VEMO_RUNTIME_EXPORT_GUARD_H

#include "transport/foreign_edge.h"

namespace vemo {

// Runs body under the export's name and returns its result, or failure when
// it throws.
template <typename Result, typename Body>
Result AtExport(const char* name, Result failure, Body&& body) noexcept
{
    const EdgeScope scope(name);
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace vemo

#endif
