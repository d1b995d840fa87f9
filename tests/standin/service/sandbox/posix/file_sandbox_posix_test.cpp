// Requests that meet what only POSIX systems have beneath the root: FIFOs
// and symbolic links.
#include "tests/standin/service/sandbox/sandbox_fixture.h"

#include <sys/stat.h>

namespace vemo::service::testing {
namespace {

class PosixSandboxTest : public SandboxTest {};

// A FIFO with no writer would block a plain open for reading for good.
TEST_F(PosixSandboxTest, AFifoNeverOpens)
{
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Open("fifo", kRead, kOpenExisting), kNone);
    EXPECT_EQ(Open("fifo", kWrite, kOpenAlways), kNone);
}

TEST_F(PosixSandboxTest, SearchShowsALinkAsAFileWithoutFollowingIt)
{
    fs::create_directory(root / "logs");
    fs::create_directory_symlink(base, root / "logs" / "link.txt");
    const Reply first = Call(request::Path(37, "logs/link.txt"));
    ASSERT_NE(first.U32(1003).value_or(0), 0u);
    const std::optional<Entry> entry = EntryOf(first);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry, (Entry{"link.txt", 0x80, 0})) << "a folder outside, not followed";
    EXPECT_EQ(Result(request::Handle(39, *first.U32(1003))), 1u);
}

}  // namespace
}  // namespace vemo::service::testing
