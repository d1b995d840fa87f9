#include "tests/support/process_usage.h"

#include <windows.h>

namespace vemo::testing {

// The committed private pages of the address space, counted region by
// region: what the system calls the process's private bytes, and a figure
// that Wine, whose process counters leave it at 0, reports as well.
std::size_t PrivateBytes()
{
    std::size_t total = 0;
    const char* address = nullptr;
    MEMORY_BASIC_INFORMATION region{};
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return total;
}

}  // namespace vemo::testing
