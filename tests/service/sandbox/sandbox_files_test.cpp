// The platform's file access beneath a root, called directly: what it
// promises of itself, whoever calls it. The sandbox's requests above it are
// tested through FileSandbox in the other files.
#include "platform/tools/sandbox_files.h"
#include "tests/platform/posix/open_descriptors.h"
#include "tests/service/sandbox/sandbox_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace vemo::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Runs each test once per LinkPolicy. The directory "outside" lies beside "root", so a name that
// climbs out of the root would reach something real, and a wrongly passed call shows up as a
// success or a new file.
class SandboxFilesTest : public ::testing::TestWithParam<LinkPolicy> {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's in place, so it needs a string of its own to
        // change.
        std::string pattern = (fs::temp_directory_path() / "vemo-tree-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        root = base / "root";
        fs::create_directories(root / "sub");
        fs::create_directories(base / "outside");
        service::testing::WriteWhole(root / "sub" / "data.bin", "data");
        service::testing::WriteWhole(base / "outside" / "secret.txt", "secret");
        std::error_code error;
        tree = SandboxTree::Open(root.string(), GetParam(), error);
        ASSERT_TRUE(tree.has_value()) << error.message();
    }
    void TearDown() override
    {
        // The tree holds a descriptor of the root, so it goes before the directories are removed.
        tree.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    fs::path base;
    fs::path root;
    std::optional<SandboxTree> tree;
};

// The sandbox's own path parsing never hands these on; the contract refuses
// them anyway, so that no caller can step out by a name. The walk would
// otherwise pass "..".
TEST_P(SandboxFilesTest, NamesThatAreNotPlainAreRefused)
{
    // Some of these would resolve if walked: "sub", "..", "..", "outside" ends in base/outside.
    // The string with a null byte is given its length of 5, since without it the text would end at
    // "sub", which is a valid name.
    const Names refused[] = {
        {".."},
        {"..", "outside"},
        {"sub", "..", "..", "outside"},
        {"."},
        {""},
        {"sub/data.bin"},
        {"sub\\data.bin"},
        {std::string("sub\0x", 5)},
        {"sub", ""},
    };
    for (const Names& names : refused) {
        SCOPED_TRACE(::testing::PrintToString(names));
        EXPECT_FALSE(tree->IsDirectory(names));
        EXPECT_FALSE(tree->List(names).has_value());
        EXPECT_FALSE(tree->Access(names, AccessCheck::kExists));
        EXPECT_FALSE(tree->MakeDirectory(names));
        // With "new.txt" added, the refused name is no longer the last one, so it must be caught
        // on the way down as well as at the end.
        Names file = names;
        file.push_back("new.txt");
        EXPECT_FALSE(tree->OpenFile(file, {true, true}, FileCreation::kOpenAlways).has_value());
        EXPECT_FALSE(tree->MakeDirectory(file));
        EXPECT_FALSE(tree->OpenFile(names, {true, true}, FileCreation::kOpenAlways).has_value());
    }
    EXPECT_FALSE(tree->IsDirectory(Names{"..", "outside"}));
    // These are the places where "new.txt" would appear had "..", "outside" or ".." alone been
    // walked.
    EXPECT_FALSE(fs::exists(base / "outside" / "new.txt"));
    EXPECT_FALSE(fs::exists(base / "new.txt"));
    EXPECT_TRUE(tree->IsDirectory(Names{"sub"})) << "plain names still work";
}

TEST_P(SandboxFilesTest, TheRootIsNoFile)
{
    // An empty list of names means the root itself. It can be asked about, but not opened as a
    // file or made anew.
    EXPECT_TRUE(tree->IsDirectory(Names{}));
    EXPECT_TRUE(tree->Access(Names{}, AccessCheck::kReadWrite));
    EXPECT_FALSE(tree->OpenFile(Names{}, {true, false}, FileCreation::kOpenExisting).has_value());
    EXPECT_FALSE(tree->MakeDirectory(Names{}));
}

TEST_P(SandboxFilesTest, ListingTellsKindsAndAsksTheFilterFirst)
{
    fs::create_directory(root / "sub" / "inner");
    // The link's target text is 8 bytes long and the file it leads to has 4, so the size of 0
    // expected below is neither of them.
    fs::create_symlink("data.bin", root / "sub" / "link");
    ASSERT_EQ(::mkfifo((root / "sub" / "fifo").c_str(), 0600), 0);

    std::optional<SandboxListing> listing = tree->List(Names{"sub"});
    ASSERT_TRUE(listing.has_value());
    std::vector<std::string> asked;
    std::map<std::string, ListedEntry> found;
    // Records every name it is asked about, including the one it refuses, so the test can tell
    // what was asked from what was given.
    const auto wanted = [&](std::string_view name) {
        asked.emplace_back(name);
        return name != "inner";
    };
    while (std::optional<ListedEntry> entry = listing->Next(wanted)) found[entry->name] = *entry;
    // This further call also gets the filter. Had it asked about a name again, the comparison
    // below would find that name twice.
    EXPECT_FALSE(listing->Next(wanted).has_value()) << "the end stays the end";

    // Directory order is not fixed, so the names are sorted before they are compared.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"data.bin", "fifo", "inner", "link"})) << "never '.' or '..'";
    ASSERT_EQ(found.size(), 3u) << "what the filter refused is not given";
    EXPECT_EQ(found["data.bin"].kind, EntryKind::kFile);
    EXPECT_EQ(found["data.bin"].size, 4);
    EXPECT_EQ(found["link"].kind, EntryKind::kLink);
    EXPECT_EQ(found["link"].size, 0);
    EXPECT_EQ(found["fifo"].kind, EntryKind::kOther);
}

TEST_P(SandboxFilesTest, FileCallsStopAtTheEdges)
{
    // One file position is carried through the whole test, so each step depends on those before
    // it.
    std::optional<SandboxFile> file =
        tree->OpenFile(Names{"sub", "data.bin"}, {true, true}, FileCreation::kOpenExisting);
    ASSERT_TRUE(file.has_value());
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 4u) << "fewer at the end";
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(file->Read(buffer, 0), 0u);
    EXPECT_EQ(file->Seek(0, SeekOrigin::kCurrent), 4);
    // The end is at 4, so this would be position -1. It is refused and the position stays at 4.
    EXPECT_EQ(file->Seek(-5, SeekOrigin::kEnd), std::nullopt) << "before the start";
    EXPECT_EQ(file->Seek(0, SeekOrigin::kCurrent), 4) << "position kept";
    // From 4 back to 2. The write then replaces "ta" with "XYZ" and runs one byte past the old
    // end: "da" and "XYZ" make 5 bytes.
    EXPECT_EQ(file->Seek(-2, SeekOrigin::kCurrent), 2);
    EXPECT_EQ(file->Write(reinterpret_cast<const std::uint8_t*>("XYZ"), 3), 3u);
    EXPECT_EQ(file->Size(), 5);
    EXPECT_EQ(file->Seek(10, SeekOrigin::kBegin), 10) << "past the end is a position";
    // Seeking to 10 alone does not make the file longer.
    EXPECT_EQ(file->Size(), 5);
    EXPECT_EQ(service::testing::ReadWhole(root / "sub" / "data.bin"), "daXYZ");
}

// Every call, whether it succeeds or is refused part way, closes what it
// opened; what stays open with a file or a listing is closed on exec.
TEST_P(SandboxFilesTest, ClosesWhatItOpensAndNothingIsInherited)
{
    fs::create_directory_symlink(base / "outside", root / "link_out");
    fs::create_directory_symlink("sub", root / "link_in");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    // Taken after the fixture opened the tree, so the root's own descriptor is already counted
    // here.
    const std::set<int> before = OpenDescriptors();
    {
        std::optional<SandboxFile> file =
            tree->OpenFile(Names{"sub", "data.bin"}, {true, false}, FileCreation::kOpenExisting);
        std::optional<SandboxListing> listing = tree->List(Names{"sub"});
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(listing.has_value());
        const std::set<int> during = OpenDescriptors();
        // One descriptor for the file and one for the listing, with nothing left from the walk to
        // them.
        EXPECT_EQ(during.size(), before.size() + 2);
        for (int fd : during) {
            if (before.count(fd) == 0) {
                EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
            }
        }
    }
    // A mix of names that resolve, names that fail at the last step and names that fail earlier.
    // What the two links do depends on the policy, and the descriptors must balance either way.
    for (const Names& names : {Names{"sub"}, Names{"link_in"}, Names{"link_out"}, Names{"absent"},
                               Names{"sub", "data.bin"}, Names{"fifo"}, Names{"sub", "absent", "deeper"}}) {
        SCOPED_TRACE(::testing::PrintToString(names));
        (void)tree->IsDirectory(names);
        (void)tree->List(names);
        (void)tree->Access(names, AccessCheck::kRead);
        (void)tree->OpenFile(names, {true, false}, FileCreation::kOpenExisting);
        // Also tries to create something beneath each name. Beneath link_out this must make
        // nothing in "outside", under either policy.
        Names child = names;
        child.push_back("made");
        (void)tree->MakeDirectory(child);
        (void)tree->OpenFile(child, {true, true}, FileCreation::kCreateAlways);
    }
    // Compares the sets themselves, not just their sizes, so a descriptor closed by mistake cannot
    // hide one left open.
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_FALSE(fs::exists(base / "outside" / "made"));
    tree.reset();
    EXPECT_LT(OpenDescriptors().size(), before.size()) << "the root goes with its tree";
}

INSTANTIATE_TEST_SUITE_P(Policy, SandboxFilesTest,
                         ::testing::Values(LinkPolicy::kFollowWithinRoot, LinkPolicy::kFollowNone),
                         [](const ::testing::TestParamInfo<LinkPolicy>& info) {
                             // The text becomes part of the test's name, where GoogleTest allows
                             // only letters, digits and underscores.
                             return info.param == LinkPolicy::kFollowWithinRoot ? std::string("WithinRoot")
                                                                                : std::string("None");
                         });

TEST(SandboxTreeOpen, TellsTheSystemsReason)
{
    std::error_code error;
    const fs::path missing = fs::temp_directory_path() / "vemo-tree-no-such-root";
    EXPECT_FALSE(SandboxTree::Open(missing.string(), LinkPolicy::kFollowNone, error).has_value());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);

    std::string pattern = (fs::temp_directory_path() / "vemo-tree-file-XXXXXX").string();
    // mkstemp makes a plain file that exists, so opening it as a root must fail for its kind and
    // not for its absence.
    const int fd = ::mkstemp(pattern.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Cleared so that the reason checked below can only come from the second call.
    error.clear();
    EXPECT_FALSE(SandboxTree::Open(pattern, LinkPolicy::kFollowNone, error).has_value());
    EXPECT_EQ(error, std::errc::not_a_directory);
    fs::remove(pattern);
}

}  // namespace
}  // namespace vemo::platform
