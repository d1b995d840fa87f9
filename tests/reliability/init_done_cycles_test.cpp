// A host that starts and stops the library again and again: no descriptor,
// thread or memory may be left behind by a cycle. VEMO_CYCLES sets the
// number of cycles (10,000 unless told).
#include "vemo_client.h"

#include "tests/support/process_usage.h"
#include "tests/support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vemo {
namespace {

using testing::OpenDescriptorCount;
using testing::ResidentBytes;
using testing::TestEnvironment;
using testing::ThreadCount;

int CyclesToRun()
{
    const char* text = std::getenv("VEMO_CYCLES");
    const long count = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 ? static_cast<int>(count) : 10000;
}

TEST(InitDoneCycles, LeaveNoDescriptorThreadOrMemoryBehind)
{
    TestEnvironment env{VEMO_IPC_LIBRARY_DIR};
    // The first cycles load the transport and warm up the allocator.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(VemoClientInit(1, "cycle-component"), 1u);
        ASSERT_EQ(VemoClientDone(), 1u);
    }
    const int descriptors = OpenDescriptorCount();
    const int threads = ThreadCount();
    const std::size_t memory = ResidentBytes();

    const int cycles = CyclesToRun();
    for (int i = 0; i < cycles; ++i) {
        ASSERT_EQ(VemoClientInit(static_cast<std::uint32_t>(i), "cycle-component"), 1u) << "cycle " << i;
        ASSERT_EQ(VemoClientIsComponentWorksWithVemo(), 0u);
        ASSERT_EQ(VemoClientDone(), 1u) << "cycle " << i;
        if (i % 1000 == 999) {
            ASSERT_EQ(OpenDescriptorCount(), descriptors) << "after cycle " << i;
        }
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(ThreadCount(), threads);
    // Sanitizer allocators keep freed memory in quarantine by design.
    if (!testing::kSanitizerBuild) {
        EXPECT_LT(ResidentBytes(), memory + (1u << 20)) << "from " << memory << " bytes";
    }
}

}  // namespace
}  // namespace vemo
