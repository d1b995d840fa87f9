/*
 * Carries each call into the component's code through CallForeign and turns an empty result into
 * false or no value, so a caller can tell a call that did not return from one that did.
 */
#include "runtime/component_calls.h"

#include "transport/foreign_edge.h"

#include <iterator>

namespace vemo {

namespace {

// The scope of each callback kind, so that a fault line names it.
constexpr const char* kCallbackScopes[] = {
    "callback kind 0", "callback kind 1", "callback kind 2", "callback kind 3", "callback kind 4",  "callback kind 5",
    "callback kind 6", "callback kind 7", "callback kind 8", "callback kind 9", "callback kind 10", "callback kind 11",
};

}  // namespace

bool CallCallback(VemoClientCallback callback, std::uint32_t kind, std::uint32_t connection, const void* data)
{
    // The kind is the index itself: 11 takes the last entry, while 12 or more falls back to the
    // general name.
    const EdgeScope scope(kind < std::size(kCallbackScopes) ? kCallbackScopes[kind] : "a callback");
    return CallForeign(nullptr, callback, connection, data).has_value();
}

std::optional<void*> CallAllocProc(VemoAllocProc allocProc, std::uint32_t size)
{
    return CallForeign("calling allocProc", allocProc, size);
}

bool CallFreeProc(VemoFreeProc freeProc, void* block)
{
    return CallForeign("calling freeProc", freeProc, block).has_value();
}

}  // namespace vemo
