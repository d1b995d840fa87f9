// What only Windows has beneath a root: names that the system itself reads
// as something else (streams, devices, dropped trailing dots), handles
// counted by the process, and the system's own error codes.
#include "tests/standin/service/sandbox/tree_fixture.h"

#include <windows.h>

#include <iterator>

namespace vemo::platform::testing {
namespace {

class WindowsSandboxFiles : public SandboxFilesTest {};

DWORD HandleCount()
{
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

// A ':' would name a stream of the file before it, the others are refused
// by the system or are wildcards; each is refused before the system sees it.
TEST_P(WindowsSandboxFiles, NamesWindowsRefusesAreRefused)
{
    const Names refused[] = {
        {"data.bin:secret"}, {"sub", "data.bin::$DATA"}, {"C:"}, {"a<b"}, {"a>b"}, {"a|b"}, {"a?b"}, {"a*b"}, {"a\"b"},
        {"tab\there"},       {"sub", "x\x1f"},
    };
    for (const Names& names : refused) {
        SCOPED_TRACE(::testing::PrintToString(names));
        EXPECT_FALSE(tree->OpenFile(names, {true, true}, FileCreation::kOpenAlways).has_value());
        EXPECT_FALSE(tree->MakeDirectory(names));
        EXPECT_FALSE(tree->Access(names, AccessCheck::kExists));
        EXPECT_FALSE(tree->IsDirectory(names));
        EXPECT_FALSE(tree->List(names).has_value());
    }
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"sub"}) << "nothing was made";
}

// Device names and a trailing dot or space mean something else to the
// ordinary API: refused, so nothing is made that other programs cannot reach
// or remove, and no device is ever opened.
TEST_P(WindowsSandboxFiles, DeviceNamesAndTrailingDotsAreRefused)
{
    for (const char* name : {"NUL", "con", "COM1", "lpt9", "aux.txt", "Nul.tar.gz", "CONIN$", "x.", "x ", "sub."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(tree->OpenFile(Names{name}, {true, true}, FileCreation::kCreateNew).has_value());
        EXPECT_FALSE(tree->OpenFile(Names{"sub", name}, {true, false}, FileCreation::kOpenExisting).has_value());
        EXPECT_FALSE(tree->MakeDirectory(Names{name}));
        EXPECT_FALSE(tree->Access(Names{name}, AccessCheck::kExists));
    }
    for (const char* name : {"COM0", "COM10", "console", "nul_", "a.b"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(tree->OpenFile(Names{name}, {true, true}, FileCreation::kCreateNew).has_value())
            << "only the devices' own names";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 6) << "sub and the five";
}

// A directory held on the way grants no delete sharing, so one left open
// would keep it from being renamed. Wine counts no handles (the count is 0
// there); where the system counts them, the count is compared too.
TEST_P(WindowsSandboxFiles, ClosesWhatItOpens)
{
    fs::create_directories(root / "sub" / "deeper");
    const DWORD before = HandleCount();
    {
        std::optional<SandboxFile> file =
            tree->OpenFile(Names{"sub", "data.bin"}, {true, false}, FileCreation::kOpenExisting);
        std::optional<SandboxListing> listing = tree->List(Names{"sub"});
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(listing.has_value());
    }
    for (const Names& names : {Names{"sub"}, Names{"absent"}, Names{"sub", "data.bin"}, Names{"sub", "deeper"},
                               Names{"sub", "absent", "x"}, Names{"sub", "deeper", "x"}}) {
        CallEverything(names);
    }
    if (before != 0) {
        EXPECT_EQ(HandleCount(), before);
    }
    std::error_code error;
    fs::rename(root / "sub" / "deeper", root / "sub" / "deeper2", error);
    EXPECT_FALSE(error) << error.message();
    fs::rename(root / "sub", root / "sub2", error);
    EXPECT_FALSE(error) << error.message();
    fs::rename(root / "sub2", root / "sub", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_FALSE(fs::exists(base / "outside" / "made"));
}

INSTANTIATE_TEST_SUITE_P(Policy, WindowsSandboxFiles,
                         ::testing::Values(LinkPolicy::kFollowWithinRoot, LinkPolicy::kFollowNone), PolicyName);

}  // namespace
}  // namespace vemo::platform::testing
