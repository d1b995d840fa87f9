// Path texts and search patterns, apart from any file system.
#include "standin/service/sandbox/name_pattern.h"
#include "standin/service/sandbox/sandbox_path.h"
#include "tests/standin/service/sandbox/sandbox_fixture.h"

namespace vemo::service::sandbox {
namespace {

using testing::Bytes;
using testing::Finish;
using testing::View;

// Parsing works on the text alone. Both slashes separate, empty names and "." are dropped, and
// ".." removes the name before it. With no name left to remove, the path is refused, not held at
// the root: "a/../../a" fails at its second "..", although it would end in a name again.
TEST(SandboxPath, NamesBeneathTheRoot)
{
    struct Case {
        const char* text;
        const char* names;  // joined by '/'; null: refused
    };
    const Case cases[] = {
        {"", ""},
        {"/", ""},
        {"a/b", "a/b"},
        {"a\\b", "a/b"},
        {"\\\\a//b\\", "a/b"},
        {"./a/./b/.", "a/b"},
        {"a/../b", "b"},
        {"a/b/../../c", "c"},
        {"a/..", ""},
        {"..", nullptr},
        {"a/../..", nullptr},
        {"/../a", nullptr},
        {"\\..\\x", nullptr},
        {"a/../../a", nullptr},
        {"...", "..."},
        {"a..b/..c", "a..b/..c"},
        {"C:\\x", "C:/x"},
    };
    for (const Case& c : cases) {
        const std::optional<SandboxPath> path = ParsePath(c.text);
        if (c.names == nullptr) {
            EXPECT_FALSE(path.has_value()) << c.text;
        } else {
            // An ASSERT, because the next line dereferences the result.
            ASSERT_TRUE(path.has_value()) << c.text;
            EXPECT_EQ(path->text(), c.names) << c.text;
        }
    }
}

TEST(SandboxPath, SearchPathSplitsAtTheLastSeparator)
{
    struct Case {
        const char* text;
        const char* directory;  // null: refused
        const char* pattern;
    };
    const Case cases[] = {
        {"*.txt", "", "*.txt"},      {"logs/*.txt", "logs", "*.txt"},
        {"a\\b\\c?", "a/b", "c?"},   {"/x", "", "x"},
        {"a/../*", "", "*"},         {"logs/..", "logs", ".."},
        {"logs/", nullptr, nullptr}, {"", nullptr, nullptr},
        {"../*", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<SearchPath> search = ParseSearchPath(c.text);
        if (c.directory == nullptr) {
            EXPECT_FALSE(search.has_value()) << c.text;
        } else {
            ASSERT_TRUE(search.has_value()) << c.text;
            EXPECT_EQ(search->directory.text(), c.directory) << c.text;
            EXPECT_EQ(search->pattern, c.pattern) << c.text;
        }
    }
}

TEST(SandboxPath, TextMustEndInItsOnlyNul)
{
    struct Case {
        std::string bytes;
        std::optional<std::string> text;
    };
    // Explicit lengths keep the NULs that a plain literal would lose. A lone NUL is a valid empty
    // text, while no bytes at all are refused for want of the NUL. The limit does not count the
    // NUL: kMaxPathText letters plus the NUL pass, and one letter more does not.
    const Case cases[] = {
        {std::string("abc\0", 4), "abc"},
        {std::string("\0", 1), ""},
        {"abc", std::nullopt},
        {std::string("ab\0c\0", 5), std::nullopt},
        {std::string("ab\0\0", 4), std::nullopt},
        {"", std::nullopt},
        {std::string(kMaxPathText, 'a') + '\0', std::string(kMaxPathText, 'a')},
        {std::string(kMaxPathText + 1, 'a') + '\0', std::nullopt},
    };
    for (const Case& c : cases) {
        RecordBuilder* b = CreateRecord(1, 0, 0);
        AddField(b, 1000, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
        // Kept in a named variable because the text below is a string_view, which must not outlive
        // the bytes it points to.
        const Bytes record = Finish(b);
        const std::optional<std::string_view> text = PathText(FindField(View(record), 1000));
        // Prints the length, as the bytes may hold NULs or run to the path limit.
        EXPECT_EQ(text.has_value(), c.text.has_value()) << c.bytes.size();
        if (text && c.text) {
            EXPECT_EQ(*text, *c.text);
        }
    }
    // A default Field, with no record behind it, is refused too.
    EXPECT_FALSE(PathText(Field()).has_value());
}

// The pattern must cover the whole name, and case counts. "*" takes any run, even an empty one: in
// "a*b*c" against "abbc" the first takes nothing and the second takes "b". "?" takes exactly one
// character, so "*?" needs at least one. A "*" in the name is an ordinary character, which is why
// "a?c" matches "a*c".
TEST(NamePattern, WildcardsMatchWholeNames)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*", "", true},         {"*", "abc", true},       {"?", "", false},
        {"?", "a", true},        {"??", "a", false},       {"a*c", "abbbc", true},
        {"a*c", "abcd", false},  {"*.txt", "a.txt", true}, {"*.txt", "a.txt.bak", false},
        {"*.txt", ".txt", true}, {"*a*b", "xaxxb", true},  {"a*b*c", "abbc", true},
        {"a*b*c", "acb", false}, {"", "", true},           {"", "a", false},
        {"abc", "abc", true},    {"ABC", "abc", false},    {"**", "x", true},
        {"*?", "", false},       {"*?*", "q", true},       {"*", "*", true},
        {"a?c", "a*c", true},    {"*x", "xax", true},      {"x*", "ax", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
    }
    // Many stars against a long name that almost matches finish, and fail.
    EXPECT_FALSE(MatchesPattern("a*a*a*a*a*a*a*a*a*a*b", std::string(4000, 'a')));
}

}  // namespace
}  // namespace vemo::service::sandbox
