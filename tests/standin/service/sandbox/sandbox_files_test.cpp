// The platform's file access beneath a root, called directly: what it
// promises of itself, whoever calls it, on every system. The sandbox's
// requests above it are tested through FileSandbox in the other files;
// posix/ and windows/ hold what only one system has.
#include "tests/standin/service/sandbox/tree_fixture.h"
#include "tests/standin/service/sandbox/tree_open_errors.h"

#include <algorithm>
#include <map>
#include <vector>

namespace vemo::platform::testing {
namespace {

// The sandbox's own path parsing never hands these on; the contract refuses
// them anyway, so that no caller can step out by a name. The walk would
// otherwise pass "..".
TEST_P(SandboxFilesTest, NamesThatAreNotPlainAreRefused)
{
    // Each entry breaks one rule: a step up, the current folder, an empty name, a separator within
    // a name, or an embedded null. The explicit length 5 keeps "sub\0x" whole; built from the
    // literal alone it would end at "sub", which is a valid name.
    const Names refused[] = {
        {".."},           {"..", "outside"}, {"sub", "..", "..", "outside"}, {"."},       {""},
        {"sub/data.bin"}, {"sub\\data.bin"}, {std::string("sub\0x", 5)},     {"sub", ""},
    };
    for (const Names& names : refused) {
        SCOPED_TRACE(::testing::PrintToString(names));
        EXPECT_FALSE(tree->IsDirectory(names));
        EXPECT_FALSE(tree->List(names).has_value());
        EXPECT_FALSE(tree->Access(names, AccessCheck::kExists));
        EXPECT_FALSE(tree->MakeDirectory(names));
        // With a new name added, the refused parts become folders on the way. {"..", "outside"}
        // turns into ../outside/new.txt, whose folder exists, so only the refusal of ".." prevents
        // its creation.
        Names file = names;
        file.push_back("new.txt");
        EXPECT_FALSE(tree->OpenFile(file, {true, true}, FileCreation::kOpenAlways).has_value());
        EXPECT_FALSE(tree->MakeDirectory(file));
        EXPECT_FALSE(tree->OpenFile(names, {true, true}, FileCreation::kOpenAlways).has_value());
    }
    EXPECT_FALSE(tree->IsDirectory(Names{"..", "outside"}));
    // These are the two places a step up would have reached: base/outside through {"..",
    // "outside"}, and base itself through {".."}.
    EXPECT_FALSE(fs::exists(base / "outside" / "new.txt"));
    EXPECT_FALSE(fs::exists(base / "new.txt"));
    EXPECT_TRUE(tree->IsDirectory(Names{"sub"})) << "plain names still work";
}

// An empty list of names stands for the root itself. It answers as a directory, but there is no
// last name to open or create.
TEST_P(SandboxFilesTest, TheRootIsNoFile)
{
    EXPECT_TRUE(tree->IsDirectory(Names{}));
    EXPECT_TRUE(tree->Access(Names{}, AccessCheck::kReadWrite));
    EXPECT_FALSE(tree->OpenFile(Names{}, {true, false}, FileCreation::kOpenExisting).has_value());
    EXPECT_FALSE(tree->MakeDirectory(Names{}));
}

TEST_P(SandboxFilesTest, ListingTellsKindsAndAsksTheFilterFirst)
{
    fs::create_directory(root / "sub" / "inner");
    fs::create_directory(root / "sub" / "skipped");

    std::optional<SandboxListing> listing = tree->List(Names{"sub"});
    ASSERT_TRUE(listing.has_value());
    std::vector<std::string> asked;
    std::map<std::string, ListedEntry> found;
    // The filter records every name it is asked about, so the test can tell an entry that was
    // never offered from one that was offered and refused.
    const auto wanted = [&](std::string_view name) {
        asked.emplace_back(name);
        return name != "skipped";
    };
    while (std::optional<ListedEntry> entry = listing->Next(wanted)) found[entry->name] = *entry;
    EXPECT_FALSE(listing->Next(wanted).has_value()) << "the end stays the end";

    // The order of a listing is the system's own, so the names are sorted before they are
    // compared.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"data.bin", "inner", "skipped"})) << "never '.' or '..'";
    ASSERT_EQ(found.size(), 2u) << "what the filter refused is not given";
    EXPECT_EQ(found["data.bin"].kind, EntryKind::kFile);
    EXPECT_EQ(found["data.bin"].size, 4);
    EXPECT_EQ(found["inner"].kind, EntryKind::kDirectory);
    EXPECT_EQ(found["inner"].size, 0);
}

// Reads and writes share one position, so each expectation depends on the calls before it. The
// four bytes of "data" leave it at 4, and the refused seek to 4 - 5 = -1 must not move it.
TEST_P(SandboxFilesTest, FileCallsStopAtTheEdges)
{
    std::optional<SandboxFile> file =
        tree->OpenFile(Names{"sub", "data.bin"}, {true, true}, FileCreation::kOpenExisting);
    ASSERT_TRUE(file.has_value());
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 4u) << "fewer at the end";
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(file->Read(buffer, 0), 0u);
    EXPECT_EQ(file->Seek(0, SeekOrigin::kCurrent), 4);
    EXPECT_EQ(file->Seek(-5, SeekOrigin::kEnd), std::nullopt) << "before the start";
    EXPECT_EQ(file->Seek(0, SeekOrigin::kCurrent), 4) << "position kept";
    // From 4 back to 2, so the three bytes written next cover offsets 2 to 4: "da" stays, "ta" is
    // replaced and the file grows from 4 to 5 bytes.
    EXPECT_EQ(file->Seek(-2, SeekOrigin::kCurrent), 2);
    EXPECT_EQ(file->Write(reinterpret_cast<const std::uint8_t*>("XYZ"), 3), 3u);
    EXPECT_EQ(file->Size(), 5);
    EXPECT_EQ(file->Seek(10, SeekOrigin::kBegin), 10) << "past the end is a position";
    // Seeking to 10 alone writes nothing, so the size stays 5. The content is then read by path
    // while the file is still open.
    EXPECT_EQ(file->Size(), 5);
    EXPECT_EQ(service::testing::ReadWhole(root / "sub" / "data.bin"), "daXYZ");
}

INSTANTIATE_TEST_SUITE_P(Policy, SandboxFilesTest,
                         ::testing::Values(LinkPolicy::kFollowWithinRoot, LinkPolicy::kFollowNone), PolicyName);

// A root that cannot be opened says why, in the system's own terms.
TEST(SandboxTreeOpen, TellsTheSystemsReason)
{
    std::error_code error;
    const fs::path missing = fs::temp_directory_path() / "vemo-tree-no-such-root";
    EXPECT_FALSE(SandboxTree::Open(missing.string(), LinkPolicy::kFollowNone, error).has_value());
    EXPECT_TRUE(IsNoSuchRoot(error)) << error.message();

    const fs::path folder = service::testing::FreshFolder("vemo-tree-file-");
    service::testing::WriteWhole(folder / "plain", "x");
    // Cleared so that the reason left by the first failure cannot pass for the second.
    error.clear();
    EXPECT_FALSE(SandboxTree::Open((folder / "plain").string(), LinkPolicy::kFollowNone, error).has_value());
    EXPECT_TRUE(IsNoDirectory(error)) << error.message();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vemo::platform::testing
