// No allocation counter can be preloaded into a Windows program, and no
// trace of system calls is taken there.
#include "probes.h"

namespace vemo::bench {

AllocationCount FindAllocationCounter() { return nullptr; }

void TraceMark(const char*, std::size_t) {}

}  // namespace vemo::bench
