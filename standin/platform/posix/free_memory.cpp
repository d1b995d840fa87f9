#include "standin/platform/free_memory.h"

#include <malloc.h>

namespace vemo::platform {

// The allocator keeps freed blocks below its mmap threshold (which grows
// with the largest block freed) in its arenas; trimming hands them back.
void ReturnFreeMemory() { ::malloc_trim(0); }

}  // namespace vemo::platform
