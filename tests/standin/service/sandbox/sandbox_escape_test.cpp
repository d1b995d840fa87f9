// Paths and counts that try to reach past the root or past reason: each is
// refused, nothing outside the root is created, read or listed, and the next
// request is served as usual. Links are tried where the system makes them
// (posix/).
#include "tests/standin/service/sandbox/escape_fixture.h"

namespace vemo::service::testing {
namespace {

// Each row builds its request only when it is called, because the two read rows first need a
// handle opened through the fixture. Climbing is judged across the whole path: in "sub/../../x"
// the first ".." cancels "sub" and the second steps above the root. The lengths given to
// std::string keep the NULs inside: 12 covers "ok.txt", NUL, "../x", NUL, and 8 covers "okdir",
// NUL, "x" and the literal's own terminator.
const Escape kEscapes[] = {
    {"parent", [](EscapeTest&) { return OpenRequest("../x", kCreateAlways); }, 1, kNone},
    {"parent past a folder", [](EscapeTest&) { return OpenRequest("sub/../../x", kCreateAlways); }, 1, kNone},
    {"parent of a missing folder", [](EscapeTest&) { return OpenRequest("a/../../x", kCreateAlways); }, 1, kNone},
    {"absolute", [](EscapeTest&) { return request::CreateFile("/etc/passwd", kRead, kOpenExisting); }, 1, kNone},
    {"backslashes", [](EscapeTest&) { return OpenRequest("\\..\\x", kCreateAlways); }, 1, kNone},
    {"mixed separators", [](EscapeTest&) { return OpenRequest("sub\\../..\\outside/secret.txt", kOpenExisting); }, 1,
     kNone},
    {"search the parent", [](EscapeTest&) { return request::Path(37, "../*"); }, 1003, 0},
    {"search for ..", [](EscapeTest&) { return request::Path(37, ".."); }, 1003, 0},
    {"lock the parent", [](EscapeTest&) { return request::Path(57, "../"); }, 1, 0},
    {"unlock the parent", [](EscapeTest&) { return request::Path(58, ".."); }, 1, 0},
    {"directory in the parent", [](EscapeTest&) { return request::Path(56, "../newdir"); }, 1, 0},
    {"access in the parent", [](EscapeTest&) { return request::Access("../outside/secret.txt", 0); }, 1, kNone},
    {"embedded NUL", [](EscapeTest&) { return request::RawPath(35, std::string("ok.txt\0../x\0", 12)); }, 1, kNone},
    {"embedded NUL in a directory", [](EscapeTest&) { return request::RawPath(56, std::string("okdir\0x", 8)); }, 1, 0},
    {"text without NUL", [](EscapeTest&) { return request::RawPath(35, "ok.txt"); }, 1, kNone},
    {"empty text field", [](EscapeTest&) { return request::RawPath(35, ""); }, 1, kNone},
    {"path beyond the kernel's limit", [](EscapeTest&) { return request::RawPath(35, std::string(4096, 'a') + '\0'); },
     1, kNone},
    {"read of 4 GiB",
     [](EscapeTest& t) { return request::Read(t.Open("sub/data.bin", kRead, kOpenExisting), 0xFFFFFFFF); }, 1, 0},
    {"read past the limit",
     [](EscapeTest& t) {
         // The smallest count above the limit. The file itself exists, so the count is the only
         // thing wrong with the request.
         return request::Read(t.Open("sub/data.bin", kRead, kOpenExisting), FileSandbox::kMaxReadBytes + 1);
     },
     1, 0},

};

TEST_P(EscapeTest, EveryAttemptIsRefused)
{
    // All rows run against one fixture, so whatever an attempt leaves behind is still there for
    // the rows after it.
    for (const Escape& e : kEscapes) ExpectRefused(*this, e);
    // Read through the ordinary file system, not the sandbox. Two rows name this very file, so its
    // text must still be what it was.
    EXPECT_EQ(ReadWhole(base / "outside" / "secret.txt"), "secret");
}

// The whole table runs twice, once for each way of resolving paths, and both must refuse the same
// rows.
INSTANTIATE_TEST_SUITE_P(Resolution, EscapeTest, ::testing::Values(PathResolution::kKernel, PathResolution::kWalk),
                         ResolutionName);

}  // namespace
}  // namespace vemo::service::testing
