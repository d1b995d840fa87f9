// What only POSIX systems have beneath a root: symbolic links, FIFOs and
// descriptors that a child could inherit.
#include "tests/platform/posix/open_descriptors.h"
#include "tests/standin/service/sandbox/tree_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <vector>

namespace vemo::platform::testing {
namespace {

// Drives one sandbox tree against links and FIFOs, once under each link policy, and checks what it
// lists, what it refuses and which descriptors it holds. The parameterised tests plant their
// special files beneath the fixture's root and then call the tree. The descriptor test compares
// snapshots of the process's open descriptors taken before, during and after those calls, so their
// order matters. Opening a tree on a bad root is tested apart, without the fixture.
class PosixSandboxFiles : public SandboxFilesTest {};

TEST_P(PosixSandboxFiles, ListingTellsLinksAndOthersWithoutFollowing)
{
    fs::create_symlink("data.bin", root / "sub" / "link");
    fs::create_directory_symlink(base / "outside", root / "sub" / "dir_link");
    ASSERT_EQ(::mkfifo((root / "sub" / "fifo").c_str(), 0600), 0);

    std::optional<SandboxListing> listing = tree->List(Names{"sub"});
    ASSERT_TRUE(listing.has_value());
    std::map<std::string, ListedEntry> found;
    const auto all = [](std::string_view) { return true; };
    while (std::optional<ListedEntry> entry = listing->Next(all)) found[entry->name] = *entry;
    // The three names made above plus data.bin, which was in the folder already.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found["link"].kind, EntryKind::kLink);
    // A link reports no size of its own or of its target.
    EXPECT_EQ(found["link"].size, 0);
    EXPECT_EQ(found["dir_link"].kind, EntryKind::kLink);
    EXPECT_EQ(found["fifo"].kind, EntryKind::kOther);
}

// A FIFO with no writer would block a plain open for reading for good.
TEST_P(PosixSandboxFiles, AFifoNeverOpens)
{
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(tree->OpenFile(Names{"fifo"}, {true, false}, FileCreation::kOpenExisting).has_value());
    EXPECT_FALSE(tree->OpenFile(Names{"fifo"}, {false, true}, FileCreation::kOpenAlways).has_value());
}

// Every call, whether it succeeds or is refused part way, closes what it
// opened; what stays open with a file or a listing is closed on exec.
TEST_P(PosixSandboxFiles, ClosesWhatItOpensAndNothingIsInherited)
{
    fs::create_directory_symlink(base / "outside", root / "link_out");
    fs::create_directory_symlink("sub", root / "link_in");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    // Taken while the tree is open, so the root's own descriptor is counted here; the last check
    // relies on that.
    const std::set<int> before = OpenDescriptors();
    {
        std::optional<SandboxFile> file =
            tree->OpenFile(Names{"sub", "data.bin"}, {true, false}, FileCreation::kOpenExisting);
        std::optional<SandboxListing> listing = tree->List(Names{"sub"});
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(listing.has_value());
        const std::set<int> during = OpenDescriptors();
        // One descriptor for the file and one for the listing, with nothing left over from walking
        // to them.
        EXPECT_EQ(during.size(), before.size() + 2);
        for (int fd : during) {
            if (before.count(fd) == 0) {
                EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
            }
        }
    }
    // The file and listing above are closed by now, so any descriptor beyond the first snapshot
    // was leaked by these calls. The last name fails at its middle part, after sub was found.
    for (const Names& names : {Names{"sub"}, Names{"link_in"}, Names{"link_out"}, Names{"absent"},
                               Names{"sub", "data.bin"}, Names{"fifo"}, Names{"sub", "absent", "deeper"}}) {
        CallEverything(names);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_FALSE(fs::exists(base / "outside" / "made"));
    tree.reset();
    EXPECT_LT(OpenDescriptors().size(), before.size()) << "the root goes with its tree";
}

INSTANTIATE_TEST_SUITE_P(Policy, PosixSandboxFiles,
                         ::testing::Values(LinkPolicy::kFollowWithinRoot, LinkPolicy::kFollowNone), PolicyName);

}  // namespace
}  // namespace vemo::platform::testing
