// Links beneath the root, which the sandbox never follows.
#include "tests/tools/refusal_reason_fixture.h"

namespace vemo::tools {
namespace {

class PosixRefusalReasonTest : public RefusalReasonTest {
protected:
    void SetUp() override
    {
        RefusalReasonTest::SetUp();
        std::filesystem::create_symlink("/etc", root_ / "etc-link");
    }
};

TEST_F(PosixRefusalReasonTest, NamesTheLinkOnThePath)
{
    ExpectReasons({
        {35, "etc-link/passwd", "passes through a link"},
        {24, "etc-link", "a link"},
    });
}

}  // namespace
}  // namespace vemo::tools
