// The library's calls into the component: its callbacks and its allocator.
// Each either returns or fails alone at the foreign edge.
#ifndef VEMO_RUNTIME_COMPONENT_CALLS_H
#define VEMO_RUNTIME_COMPONENT_CALLS_H

#include "vemo_client.h"

#include <cstdint>
#include <optional>

namespace vemo {

// Calls callback, registered for kind (1 to 11), with its two arguments.
// True when it returned; its result is never looked at.
bool CallCallback(VemoClientCallback callback, std::uint32_t kind, std::uint32_t connection, const void* data);

// The component's allocator for size bytes; no value when it did not return.
std::optional<void*> CallAllocProc(VemoAllocProc allocProc, std::uint32_t size);

// Gives block back to the component; false when freeProc did not return.
bool CallFreeProc(VemoFreeProc freeProc, void* block);

}  // namespace vemo

#endif
