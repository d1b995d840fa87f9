// Why the sandbox refused a path, as the trace tells it.
#include "tests/tools/refusal_reason_fixture.h"

namespace vemo::tools {
namespace {

TEST_F(RefusalReasonTest, NamesWhatStoppedThePath)
{
    ExpectReasons({
        {35, "../outside.txt", "outside the root"},
        {35, "reports/../../x", "outside the root"},
        {24, "missing.txt", "not found"},
        {35, "nowhere/x.txt", "folder nowhere not found"},
        {35, "reports/scan.txt/x", "passes through a file"},
        {56, "reports", "exists already"},
        {57, "reports/scan.txt", "not a folder"},
        {35, "reports", "a folder"},
        {35, nullptr, "no path"},
        {37, "missing/*", "folder missing not found"},
        {37, "reports/*.doc", "nothing matches"},
        {35, "reports/new.txt", ""},  // nothing to tell: the sandbox's own reasons
    });
}

}  // namespace
}  // namespace vemo::tools
