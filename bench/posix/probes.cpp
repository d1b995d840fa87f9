#include "probes.h"

#include <dlfcn.h>
#include <unistd.h>

namespace vemo::bench {

AllocationCount FindAllocationCounter()
{
    return reinterpret_cast<AllocationCount>(dlsym(RTLD_DEFAULT, "vemo_bench_allocations"));
}

// A write that fails: strace shows it with its text.
void TraceMark(const char* text, std::size_t size)
{
    if (::write(-1, text, size) < 0) {
        // Expected: the mark is the call itself.
    }
}

}  // namespace vemo::bench
