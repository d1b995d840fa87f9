/*
 * Reads the calling process's thread count and resident memory from Linux's /proc afresh on each
 * call, keeping no state.
 */
#include "tests/support/process_usage.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace vemo::testing {

int ThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

std::size_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        // Skips the rest of the line, so that the next word read is a key again.
        std::getline(status, key);
    }
    // Reached when no VmRSS line could be read.
    return 0;
}

}  // namespace vemo::testing
