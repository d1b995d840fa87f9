// What this process holds of the machine, to show that repeated work leaves
// nothing behind: threads, resident memory, descriptors.
#ifndef VEMO_TESTS_PROCESS_USAGE_H
#define VEMO_TESTS_PROCESS_USAGE_H

#include <cstddef>

namespace vemo::testing {

// Threads of this process.
int ThreadCount();

// Resident memory of this process in bytes.
std::size_t ResidentBytes();

// Memory this process alone holds (its private bytes), in bytes; defined
// on Windows only.
std::size_t PrivateBytes();

// True in a build with a sanitizer, whose allocators hold on to memory by
// design, so that memory figures mean nothing there.
constexpr bool kSanitizerBuild =
#if defined(VEMO_TEST_SANITIZER_BUILD)
    true;
#else
    false;
#endif

}  // namespace vemo::testing

#endif
