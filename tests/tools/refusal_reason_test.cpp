// Why the sandbox refused a path, as the trace tells it.
#include "tools/vemo-service/refusal_reason.h"
#include "service/record_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace vemo::tools {
namespace {

namespace fs = std::filesystem;

// Checks the refusal texts against a real directory tree holding a folder, a file and a symbolic
// link that leads out of the root. SetUp builds the tree, Reason encodes one request and asks
// about it, and the table in the test pairs codes and paths with the expected words.
class RefusalReasonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("vemo-refusal-" + std::to_string(std::random_device()()));
        fs::create_directories(root_ / "reports");
        std::ofstream(root_ / "reports" / "scan.txt") << "x";
        fs::create_symlink("/etc", root_ / "etc-link");
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the link's target stays
    // untouched.
    void TearDown() override { fs::remove_all(root_); }

    std::string Reason(std::uint32_t code, const char* path)
    {
        service::RecordWriter request(code);
        request.u32(1010, 0);
        if (path) request.text(1000, path);
        const auto bytes = request.finish();
        return RefusalReason(root_, code, ViewRecord(bytes.data(), bytes.size()));
    }

    fs::path root_;
};

TEST_F(RefusalReasonTest, NamesWhatStoppedThePath)
{
    struct Case {
        std::uint32_t code;
        const char* path;
        const char* reason;
    };
    // The code matters as well as the path: "reports" gives "exists already" under 56 but "a
    // folder" under 35. "reports/../../x" enters reports, returns to the root and then climbs one
    // level above it, so it counts as outside although it starts inside.
    const Case cases[] = {
        {35, "../outside.txt", "outside the root"},
        {35, "reports/../../x", "outside the root"},
        {24, "missing.txt", "not found"},
        {35, "nowhere/x.txt", "folder nowhere not found"},
        {35, "etc-link/passwd", "passes through a link"},
        {24, "etc-link", "a link"},
        {35, "reports/scan.txt/x", "passes through a file"},
        {56, "reports", "exists already"},
        {57, "reports/scan.txt", "not a folder"},
        {35, "reports", "a folder"},
        {35, nullptr, "no path"},
        {37, "missing/*", "folder missing not found"},
        {37, "reports/*.doc", "nothing matches"},
        {35, "reports/new.txt", ""},  // nothing to tell: the sandbox's own reasons
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share one assertion.
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(Reason(c.code, c.path), c.reason);
    }
}

}  // namespace
}  // namespace vemo::tools
