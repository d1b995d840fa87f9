// Gives the heap's free pages back to the system: after a large block is
// freed, a service left running should shrink again rather than keep its
// peak. standin/platform/posix/ and standin/platform/windows/ define the same
// symbol.
#ifndef VEMO_PLATFORM_TOOLS_FREE_MEMORY_H
#define VEMO_PLATFORM_TOOLS_FREE_MEMORY_H

namespace vemo::platform {

// Returns what the heap holds free to the system, as far as it can.
void ReturnFreeMemory();

}  // namespace vemo::platform

#endif
