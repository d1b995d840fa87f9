// Symbolic links that lead out of the root, from the folders on the way or
// as a file's own name: each is refused like any other escape. A link that
// stays inside is followed only where the kernel keeps the lookup beneath
// the root.
#include "tests/standin/service/sandbox/escape_fixture.h"

namespace vemo::service::testing {
namespace {

class PosixLinkEscapeTest : public EscapeTest {
protected:
    void SetUp() override
    {
        EscapeTest::SetUp();
        fs::create_directory_symlink("/etc", root / "link_etc");
        fs::create_directory_symlink("..", root / "link_up");
        fs::create_directory_symlink("../..", root / "sub" / "link_up2");
        fs::create_symlink(base / "outside" / "secret.txt", root / "link_file");
        fs::create_symlink("../outside/secret.txt", root / "link_file_relative");
        fs::create_directory_symlink(base / "outside", root / "link_dir");
        fs::create_directory_symlink("../outside", root / "link_dir_relative");
    }
};

const Escape kLinkEscapes[] = {
    {"link to /etc", [](EscapeTest&) { return request::CreateFile("link_etc/passwd", kRead, kOpenExisting); }, 1,
     kNone},
    {"link to ..", [](EscapeTest&) { return OpenRequest("link_up/outside/secret.txt", kOpenExisting); }, 1, kNone},
    {"link to ../.. deeper", [](EscapeTest&) { return OpenRequest("sub/link_up2/root/sub/data.bin", kOpenExisting); },
     1, kNone},
    {"last name a link out", [](EscapeTest&) { return OpenRequest("link_file", kOpenExisting); }, 1, kNone},
    {"last name a relative link out", [](EscapeTest&) { return OpenRequest("link_file_relative", kOpenExisting); }, 1,
     kNone},
    {"truncate through a link", [](EscapeTest&) { return OpenRequest("link_file", kCreateAlways); }, 1, kNone},
    {"open always through a link", [](EscapeTest&) { return OpenRequest("link_file", kOpenAlways); }, 1, kNone},
    {"truncate existing through a link", [](EscapeTest&) { return OpenRequest("link_file", kTruncateExisting); }, 1,
     kNone},
    {"create through a linked folder", [](EscapeTest&) { return OpenRequest("link_dir/new.txt", kCreateNew); }, 1,
     kNone},
    {"create through a relative linked folder",
     [](EscapeTest&) { return OpenRequest("link_dir_relative/new.txt", kOpenAlways); }, 1, kNone},
    {"overwrite through a linked folder", [](EscapeTest&) { return OpenRequest("link_dir/secret.txt", kCreateAlways); },
     1, kNone},
    {"search a linked folder", [](EscapeTest&) { return request::Path(37, "link_dir/*"); }, 1003, 0},
    {"search a link to /etc", [](EscapeTest&) { return request::Path(37, "link_etc/*"); }, 1003, 0},
    {"search a link to ..", [](EscapeTest&) { return request::Path(37, "link_up/*"); }, 1003, 0},
    {"lock a linked folder", [](EscapeTest&) { return request::Path(57, "link_dir"); }, 1, 0},
    {"lock a link to /etc", [](EscapeTest&) { return request::Path(57, "link_etc"); }, 1, 0},
    {"directory through a linked folder", [](EscapeTest&) { return request::Path(56, "link_dir/newdir"); }, 1, 0},
    {"access through a link", [](EscapeTest&) { return request::Access("link_file", 4); }, 1, kNone},
    {"access through a link to /etc", [](EscapeTest&) { return request::Access("link_etc/passwd", 0); }, 1, kNone},
};

TEST_P(PosixLinkEscapeTest, EveryAttemptIsRefused)
{
    for (const Escape& e : kLinkEscapes) ExpectRefused(*this, e);
    EXPECT_EQ(ReadWhole(base / "outside" / "secret.txt"), "secret");
}

// A link that stays inside the root is followed when the kernel resolves,
// and refused by the walk, which follows none.
TEST_P(PosixLinkEscapeTest, LinksInsideTheRoot)
{
    fs::create_directory_symlink("sub", root / "inner");
    const bool followed = GetParam() == PathResolution::kKernel;
    EXPECT_EQ(Open("inner/data.bin", kRead, kOpenExisting) != kNone, followed);
    EXPECT_EQ(Call(request::Path(37, "inner/*")).U32(1003) != 0u, followed);
    EXPECT_EQ(Result(request::Path(57, "inner")), followed ? 1u : 0u);

    // A file's own name is never followed, whichever resolution.
    fs::create_symlink("sub/data.bin", root / "data_link");
    EXPECT_EQ(Open("data_link", kRead, kOpenExisting), kNone);
}

INSTANTIATE_TEST_SUITE_P(Resolution, PosixLinkEscapeTest,
                         ::testing::Values(PathResolution::kKernel, PathResolution::kWalk), ResolutionName);

}  // namespace
}  // namespace vemo::service::testing
