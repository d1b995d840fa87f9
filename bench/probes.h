// What the tools around the benchmark see of the client: the allocation
// counter of a preloaded library, and marks that a trace of its system calls
// shows. Neither exists everywhere.
#ifndef VEMO_BENCH_PROBES_H
#define VEMO_BENCH_PROBES_H

#include <cstddef>

namespace vemo::bench {

using AllocationCount = unsigned long (*)();

// The calling thread's allocations so far; null when no counter was loaded.
AllocationCount FindAllocationCounter();

// A call that does nothing but show text in a trace of system calls.
void TraceMark(const char* text, std::size_t size);

}  // namespace vemo::bench

#endif
