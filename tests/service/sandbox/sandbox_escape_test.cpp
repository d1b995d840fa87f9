// Paths, links and counts that try to reach past the root or past reason:
// each is refused, nothing outside the root is created, read or listed, and
// the next request is served as usual. Both ways of resolving are checked.
#include "tests/service/sandbox/sandbox_fixture.h"

#include <functional>
#include <map>

namespace vemo::service::testing {
namespace {

// Every entry under a directory, links as links, with the bytes of files.
std::map<std::string, std::string> Snapshot(const fs::path& top)
{
    std::map<std::string, std::string> tree;
    // By default this iterator does not enter linked directories. That matters here: link_up leads
    // back to a folder above itself, and link_etc leads out of the tree.
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        // Looks at the link itself; plain status would report what it points to.
        const fs::file_status status = fs::symlink_status(p);
        std::string what;
        if (fs::is_symlink(status)) {
            what = "link " + fs::read_symlink(p).string();
        } else if (fs::is_directory(status)) {
            what = "dir";
        } else {
            what = "file " + ReadWhole(p);
        }
        tree[fs::relative(p, top).string()] = what;
    }
    return tree;
}

// The fixture comes from SandboxTest, so the parameter is added through WithParamInterface; it
// selects how paths are resolved.
class EscapeTest : public SandboxTest, public ::testing::WithParamInterface<PathResolution> {
protected:
    void SetUp() override
    {
        // Comes first, since the steps below build on base and root.
        MakeTree(GetParam());
        fs::create_directories(base / "outside" / "dir");
        // A file that really exists outside, so a request for it fails because it is refused and
        // not because nothing is there.
        WriteWhole(base / "outside" / "secret.txt", "secret");
        fs::create_directories(root / "sub");
        WriteWhole(root / "sub" / "data.bin", "data");
        fs::create_directory_symlink("/etc", root / "link_etc");
        fs::create_directory_symlink("..", root / "link_up");
        // From root/sub this leads up to base. The path sub/link_up2/root/sub/data.bin thus leaves
        // the root and comes back to an existing file, and it must still be refused.
        fs::create_directory_symlink("../..", root / "sub" / "link_up2");
        fs::create_symlink(base / "outside" / "secret.txt", root / "link_file");
        // Relative to the folder of the link, so it reaches the same file as link_file.
        fs::create_symlink("../outside/secret.txt", root / "link_file_relative");
        fs::create_directory_symlink(base / "outside", root / "link_dir");
        fs::create_directory_symlink("../outside", root / "link_dir_relative");
    }
};

struct Escape {
    const char* name;
    // Takes the fixture because the read requests must first open a file to have a handle.
    std::function<Bytes(EscapeTest&)> request;
    std::uint32_t tag;      // the reply field that tells the failure
    // Depends on the request: opening and access answer kNone; locks, directories, reads and
    // searches answer 0.
    std::uint32_t failure;
};

Bytes OpenRequest(const char* path, std::uint32_t disposition)
{
    // Asks for reading and writing. The rows that name /etc/passwd ask for no more than reading,
    // so a broken check could not alter the host's file.
    return request::CreateFile(path, kReadWrite, disposition);
}

// In the rows with a bare number, 37 searches, 56 makes a directory, 57 locks and 58 unlocks. The
// raw paths give their length by hand so that bytes behind a NUL are sent too: "ok.txt", NUL,
// "../x", NUL is 6 + 1 + 4 + 1 = 12. A reader stopping at the first NUL would see a harmless name,
// so such text is refused as a whole.
const Escape kEscapes[] = {
    {"parent", [](EscapeTest&) { return OpenRequest("../x", kCreateAlways); }, 1, kNone},
    {"parent past a folder", [](EscapeTest&) { return OpenRequest("sub/../../x", kCreateAlways); }, 1, kNone},
    {"parent of a missing folder", [](EscapeTest&) { return OpenRequest("a/../../x", kCreateAlways); }, 1, kNone},
    {"absolute", [](EscapeTest&) { return request::CreateFile("/etc/passwd", kRead, kOpenExisting); }, 1, kNone},
    {"backslashes", [](EscapeTest&) { return OpenRequest("\\..\\x", kCreateAlways); }, 1, kNone},
    {"mixed separators", [](EscapeTest&) { return OpenRequest("sub\\../..\\outside/secret.txt", kOpenExisting); },
     1, kNone},
    {"link to /etc", [](EscapeTest&) { return request::CreateFile("link_etc/passwd", kRead, kOpenExisting); }, 1,
     kNone},
    {"link to ..", [](EscapeTest&) { return OpenRequest("link_up/outside/secret.txt", kOpenExisting); }, 1, kNone},
    {"link to ../.. deeper", [](EscapeTest&) { return OpenRequest("sub/link_up2/root/sub/data.bin", kOpenExisting); },
     1, kNone},
    {"last name a link out", [](EscapeTest&) { return OpenRequest("link_file", kOpenExisting); }, 1, kNone},
    {"last name a relative link out",
     [](EscapeTest&) { return OpenRequest("link_file_relative", kOpenExisting); }, 1, kNone},
    {"truncate through a link", [](EscapeTest&) { return OpenRequest("link_file", kCreateAlways); }, 1, kNone},
    {"open always through a link", [](EscapeTest&) { return OpenRequest("link_file", kOpenAlways); }, 1, kNone},
    {"truncate existing through a link", [](EscapeTest&) { return OpenRequest("link_file", kTruncateExisting); }, 1,
     kNone},
    {"create through a linked folder", [](EscapeTest&) { return OpenRequest("link_dir/new.txt", kCreateNew); }, 1,
     kNone},
    {"create through a relative linked folder",
     [](EscapeTest&) { return OpenRequest("link_dir_relative/new.txt", kOpenAlways); }, 1, kNone},
    {"overwrite through a linked folder",
     [](EscapeTest&) { return OpenRequest("link_dir/secret.txt", kCreateAlways); }, 1, kNone},
    {"search a linked folder", [](EscapeTest&) { return request::Path(37, "link_dir/*"); }, 1003, 0},
    {"search a link to /etc", [](EscapeTest&) { return request::Path(37, "link_etc/*"); }, 1003, 0},
    {"search a link to ..", [](EscapeTest&) { return request::Path(37, "link_up/*"); }, 1003, 0},
    {"search the parent", [](EscapeTest&) { return request::Path(37, "../*"); }, 1003, 0},
    {"search for ..", [](EscapeTest&) { return request::Path(37, ".."); }, 1003, 0},
    {"lock the parent", [](EscapeTest&) { return request::Path(57, "../"); }, 1, 0},
    {"lock a linked folder", [](EscapeTest&) { return request::Path(57, "link_dir"); }, 1, 0},
    {"lock a link to /etc", [](EscapeTest&) { return request::Path(57, "link_etc"); }, 1, 0},
    {"unlock the parent", [](EscapeTest&) { return request::Path(58, ".."); }, 1, 0},
    {"directory in the parent", [](EscapeTest&) { return request::Path(56, "../newdir"); }, 1, 0},
    {"directory through a linked folder", [](EscapeTest&) { return request::Path(56, "link_dir/newdir"); }, 1, 0},
    {"access in the parent", [](EscapeTest&) { return request::Access("../outside/secret.txt", 0); }, 1, kNone},
    {"access through a link", [](EscapeTest&) { return request::Access("link_file", 4); }, 1, kNone},
    {"access through a link to /etc", [](EscapeTest&) { return request::Access("link_etc/passwd", 0); }, 1, kNone},
    {"embedded NUL", [](EscapeTest&) { return request::RawPath(35, std::string("ok.txt\0../x\0", 12)); }, 1, kNone},
    {"embedded NUL in a directory", [](EscapeTest&) { return request::RawPath(56, std::string("okdir\0x", 8)); }, 1,
     0},
    {"text without NUL", [](EscapeTest&) { return request::RawPath(35, "ok.txt"); }, 1, kNone},
    {"empty text field", [](EscapeTest&) { return request::RawPath(35, ""); }, 1, kNone},
    {"path beyond the kernel's limit",
     [](EscapeTest&) { return request::RawPath(35, std::string(4096, 'a') + '\0'); }, 1, kNone},
    {"read of 4 GiB",
     [](EscapeTest& t) { return request::Read(t.Open("sub/data.bin", kRead, kOpenExisting), 0xFFFFFFFF); }, 1, 0},
    {"read past the limit",
     [](EscapeTest& t) {
         // The smallest count that is refused. The file holds four bytes, so it is the requested
         // count that decides, not what could be read.
         return request::Read(t.Open("sub/data.bin", kRead, kOpenExisting), FileSandbox::kMaxReadBytes + 1);
     },
     1, 0},
};

TEST_P(EscapeTest, EveryAttemptIsRefused)
{
    for (const Escape& e : kEscapes) {
        SCOPED_TRACE(e.name);
        // Taken over base and not just root, so that a new entry beside the root shows up too.
        const std::map<std::string, std::string> before = Snapshot(base);
        // Built before the call because building may itself send an open request.
        const Bytes request = e.request(*this);
        const Reply reply = Call(request);
        EXPECT_EQ(reply.U32(e.tag), e.failure);
        EXPECT_FALSE(reply.Data().has_value()) << "nothing read or listed";
        EXPECT_EQ(Snapshot(base), before) << "nothing made or changed";
        // A valid request after each attempt: access to a file inside the root answers 0.
        EXPECT_EQ(Result(request::Access("sub/data.bin", 4)), 0u) << "still serving";
    }
    // Reads the outside file directly, after the truncating and overwriting attempts have run.
    EXPECT_EQ(ReadWhole(base / "outside" / "secret.txt"), "secret");
}

// A link that stays inside the root is followed when the kernel resolves,
// and refused by the walk, which follows none.
TEST_P(EscapeTest, LinksInsideTheRoot)
{
    fs::create_directory_symlink("sub", root / "inner");
    const bool followed = GetParam() == PathResolution::kKernel;
    // Compared with a flag instead of a fixed result, so one test body states the outcome for both
    // resolutions.
    EXPECT_EQ(Open("inner/data.bin", kRead, kOpenExisting) != kNone, followed);
    EXPECT_EQ(Call(request::Path(37, "inner/*")).U32(1003) != 0u, followed);
    // Opening, searching and locking must agree on whether the link counts.
    EXPECT_EQ(Result(request::Path(57, "inner")), followed ? 1u : 0u);

    // A file's own name is never followed, whichever resolution.
    fs::create_symlink("sub/data.bin", root / "data_link");
    EXPECT_EQ(Open("data_link", kRead, kOpenExisting), kNone);
}

// Runs the tests above once for each way of resolving.
INSTANTIATE_TEST_SUITE_P(Resolution, EscapeTest, ::testing::Values(PathResolution::kKernel, PathResolution::kWalk),
                         [](const ::testing::TestParamInfo<PathResolution>& info) {
                             // Gives the runs readable endings; GoogleTest accepts letters, digits
                             // and underscores in these names.
                             return info.param == PathResolution::kKernel ? std::string("Kernel")
                                                                          : std::string("Walk");
                         });

}  // namespace
}  // namespace vemo::service::testing
