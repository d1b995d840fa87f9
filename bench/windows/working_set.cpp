// What loading the library and initialising it add to a process's working
// set: the figures before LoadLibrary, after it, after VemoClientInit and
// after VemoClientDone, each after a short settling pause.
//
//   vemo_bench_working_set [path of VemoClient.dll]
#include "vemo_client.h"

#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>

namespace {

using InitRoutine = std::uint32_t(VEMO_CALL*)(std::uint32_t, const char*);
using DoneRoutine = std::uint32_t(VEMO_CALL*)();

// Sleeps before the query so that each figure follows the same 200 ms pause. Bytes are divided by
// 1024.0, so 1536 bytes give 1.5; a failed query gives -1, which no real size can be.
double WorkingSetKiB()
{
    Sleep(200);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return counters.WorkingSetSize / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "VemoClient.dll";
    // This has to be taken before LoadLibraryA, since every added figure below is measured from
    // it.
    const double before = WorkingSetKiB();
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr) {
        std::fprintf(stderr, "working set: could not load %s\n", path);
        return 1;
    }
    const double loaded = WorkingSetKiB();
    auto init = reinterpret_cast<InitRoutine>(reinterpret_cast<void*>(GetProcAddress(library, "VemoClientInit")));
    auto done = reinterpret_cast<DoneRoutine>(reinterpret_cast<void*>(GetProcAddress(library, "VemoClientDone")));
    // The null checks come first, so init is called only when both exports were found; any result
    // but 1 ends the run before a table is printed.
    if (init == nullptr || done == nullptr || init(1, "working_set_probe") != 1) {
        std::fprintf(stderr, "working set: VemoClientInit failed (is IPC.dll where the registry says?)\n");
        return 1;
    }
    const double initialised = WorkingSetKiB();
    // The library stays loaded until after the last figure, so that one still includes its mapped
    // image.
    done();
    const double finished = WorkingSetKiB();
    std::printf("| working set | KiB | added |\n|---|---:|---:|\n");
    std::printf("| before LoadLibrary | %.0f | |\n", before);
    // Added is counted from the first figure, not from the row above: 5000, 5600 and 6100 KiB give
    // 600 and then 1100.
    std::printf("| after LoadLibrary | %.0f | %.0f |\n", loaded, loaded - before);
    std::printf("| after VemoClientInit | %.0f | %.0f |\n", initialised, initialised - before);
    std::printf("| after VemoClientDone | %.0f | %.0f |\n", finished, finished - before);
    FreeLibrary(library);
    return 0;
}
