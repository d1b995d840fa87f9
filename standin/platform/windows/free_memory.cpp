#include "standin/platform/free_memory.h"

#include <malloc.h>

namespace vemo::platform {

void ReturnFreeMemory() { ::_heapmin(); }

}  // namespace vemo::platform
