/*
 * Copies memory and measures text at addresses that may fault, by running memcpy or strlen under
 * RunGuarded, with arguments and results in a struct on the caller's stack.
 */
#include "platform/platform.h"
#include "platform/windows/fault_guard.h"

#include <cstring>

namespace vemo::platform {

namespace {

struct Copy {
    void* destination;
    const void* source;
    std::size_t size;
};

struct Count {
    const char* text;
    std::size_t length;
};

}  // namespace

bool CopyForeign(void* destination, const void* source, std::size_t size, ForeignFault& fault) noexcept
{
    if (size == 0) return true;
    Copy copy{destination, source, size};
    // A fault midway gives false, and the destination may then be partly written.
    return windows::RunGuarded(
        [](void* c) {
            auto* copy = static_cast<Copy*>(c);
            std::memcpy(copy->destination, copy->source, copy->size);
        },
        &copy, fault);
}

bool ForeignTextLength(const char* text, std::size_t& length, ForeignFault& fault) noexcept
{
    Count count{text, 0};
    if (!windows::RunGuarded(
            [](void* c) { static_cast<Count*>(c)->length = std::strlen(static_cast<Count*>(c)->text); }, &count,
            fault)) {
        return false;
    }
    // Set only on success: after a fault the caller's length is unchanged.
    length = count.length;
    return true;
}

}  // namespace vemo::platform
