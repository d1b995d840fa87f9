/*
 * Pins down how ParseSwitches cuts a command line into switches and how FindSwitch looks them up.
 * A slash or minus starts a switch, the first equals sign parts name from value, and quotes let a
 * value hold switch characters and spaces. A null table stands for null text or too many switches;
 * text without a switch gives an empty table. The tests hold tables in a TablePtr, which frees
 * them, and compare them as Entries, where a missing value and an empty one stay distinct.
 */
#include "runtime/switch_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vemo {
namespace {

using Entry = std::pair<std::string, std::optional<std::string>>;
using Entries = std::vector<Entry>;

struct TableDeleter {
    // unique_ptr does not call its deleter for a null pointer, so a failed parse never gets here.
    void operator()(SwitchTable* table) const { FreeSwitches(table); }
};
using TablePtr = std::unique_ptr<SwitchTable, TableDeleter>;

TablePtr Parse(const std::string& text) { return TablePtr(ParseSwitches(text.c_str())); }

// Names and values are parallel arrays of count elements.
Entries ToEntries(const SwitchTable& table)
{
    Entries entries;
    for (std::uint32_t i = 0; i < table.count; ++i) {
        std::optional<std::string> value;
        // A null value stays an empty optional. It must not reach std::string, which cannot be
        // built from null.
        if (table.values[i] != nullptr) value = table.values[i];
        entries.emplace_back(table.names[i], value);
    }
    return entries;
}

// Two switches, for example, give "/s0=v0 /s1=v1 ".
std::string Switches(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "/s" + std::to_string(i) + "=v" + std::to_string(i) + " ";
    return text;
}

std::string Repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

const std::nullopt_t none = std::nullopt;

TEST(SwitchParser, GrammarTable)
{
    // Three rules are easy to miss here. An unquoted value ends at a slash or minus, so abc-def
    // yields a second switch named def. In "/a = b" the space ends the name, so the switch has no
    // value. After "=", the end of the text means no value, but another switch character means an
    // empty one.
    const struct {
        std::string text;
        Entries expected;
    } cases[] = {
        {"", {}},
        {"component.exe first second", {}},
        {"/ipcservname=abc", {{"ipcservname", "abc"}}},
        {"/ipcservname=abc-def", {{"ipcservname", "abc"}, {"def", none}}},
        {"/ipcservname=\"abc-def\"", {{"ipcservname", "abc-def"}}},
        {"/a=b=c", {{"a", "b=c"}}},
        {"/a b", {{"a", none}}},
        {"/ a=b", {{"a", "b"}}},
        {"/   a=   b", {{"a", "b"}}},
        {"/a = b", {{"a", none}}},
        {"/a=", {{"a", none}}},
        {"/a=   ", {{"a", none}}},
        {"/a= -b", {{"a", ""}, {"b", none}}},
        {"/a=/b", {{"a", ""}, {"b", none}}},
        {"/a=\"\"", {{"a", ""}}},
        {"/a=\"x y", {{"a", "x y"}}},
        {"/a=\"", {{"a", ""}}},
        {"//a", {{"a", none}}},
        {"-/a", {{"a", none}}},
        {"/-a", {{"a", none}}},
        {"/=x", {}},
        {"/ =x", {}},
        {"/a/b", {{"a", none}, {"b", none}}},
        {"/a-b", {{"a", none}, {"b", none}}},
        {"/a=1 -a=2", {{"a", "1"}, {"a", "2"}}},
        // Quoted values hold switch characters, "=" and spaces; what follows
        // the closing quote up to the next switch character belongs to nothing.
        {"/a=\"x /y=z\"   /b", {{"a", "x /y=z"}, {"b", none}}},
        {"/a=\"x\"y /b=1", {{"a", "x"}, {"b", "1"}}},
        {"/na\"me=v", {{"na\"me", "v"}}},
        // Tabs are ordinary characters.
        {"/a=b\tc", {{"a", "b\tc"}}},
        {"/a\t/b", {{"a\t", none}, {"b", none}}},
        {"-a=1 /b=\"two words\" -c", {{"a", "1"}, {"b", "two words"}, {"c", none}}},
        // The program's path is scanned like everything else.
        {"C:\\Suite\\component.exe /ipcservname=svc", {{"ipcservname", "svc"}}},
        {"/opt/suite/component --verbose /ipcservname=svc",
         {{"opt", none}, {"suite", none}, {"component", none}, {"verbose", none}, {"ipcservname", "svc"}}},
        {"\"C:\\my-tools\\component.exe\" /ipcservname=svc",
         {{"tools\\component.exe\"", none}, {"ipcservname", "svc"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TablePtr table = Parse(c.text);
        // Stops the test before the table is dereferenced below.
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(ToEntries(*table), c.expected);
        // An empty table has no arrays at all, so a reader has to go by count.
        if (table->count == 0) {
            EXPECT_EQ(table->names, nullptr);
            EXPECT_EQ(table->values, nullptr);
        }
    }
}

TEST(SwitchParser, NullTextGivesNoTable) { EXPECT_EQ(ParseSwitches(nullptr), nullptr); }

TEST(SwitchParser, AtMostOneHundredSwitches)
{
    const TablePtr full = Parse(Switches(100));
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->count, 100u);
    EXPECT_STREQ(full->names[0], "s0");
    EXPECT_STREQ(full->values[0], "v0");
    EXPECT_STREQ(full->names[99], "s99");
    EXPECT_STREQ(full->values[99], "v99");

    // One switch too many loses the whole table; it is not cut to the first hundred.
    EXPECT_EQ(Parse(Switches(101)), nullptr);
    // The limit counts switches, whether they carry a value or not.
    const TablePtr bare = Parse(Repeat("/a", 100));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->count, 100u);
    EXPECT_EQ(Parse(Repeat("/a", 101)), nullptr);

    // Switches in the program's path count toward the limit.
    EXPECT_NE(Parse("/opt/component " + Switches(98)), nullptr);
    // The path gives two switches, opt and component: with 98 more that makes 100, with 99 it
    // makes 101.
    EXPECT_EQ(Parse("/opt/component " + Switches(99)), nullptr);
}

TEST(SwitchParser, TextGivenIsNotChanged)
{
    const std::string original = "component /a=b /c=\"d e\" -f -g= /h=/i";
    // Held by pointer so that the text can be destroyed while the table is still in use.
    auto text = std::make_unique<std::string>(original);
    const TablePtr table(ParseSwitches(text->c_str()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(*text, original);

    // The table keeps its own copy: it outlives the text it came from.
    text.reset();
    // f is followed by a space and has no value; g and h have "=" with another switch behind it,
    // so theirs are empty.
    const Entries expected = {{"a", "b"}, {"c", "d e"}, {"f", none}, {"g", ""}, {"h", ""}, {"i", none}};
    EXPECT_EQ(ToEntries(*table), expected);
}

TEST(SwitchParser, LongCommandLineIsReadToTheEnd)
{
    // 102400 characters without a slash or minus, so the switch behind them is the only one.
    const std::string padding(100 * 1024, 'x');
    const TablePtr table = Parse("component " + padding + " /ipcservname=svc");
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(FindSwitch(table.get(), "ipcservname"), "svc");

    // The same length as a value has to come back whole.
    const TablePtr longValue = Parse("/ipcservname=" + padding);
    ASSERT_NE(longValue, nullptr);
    EXPECT_EQ(FindSwitch(longValue.get(), "ipcservname"), padding);
}

TEST(SwitchParser, HostileTexts)
{
    // The long runs of switch characters yield no names and so do not count toward the limit of
    // 100. With five quotes as a value, the first opens, the second closes, and the other three
    // belong to nothing. As a name, the same five quotes are ordinary characters.
    const struct {
        const char* name;
        std::string text;
        Entries expected;
    } cases[] = {
        {"only switch characters", Repeat("/-", 50000) + "/", {}},
        {"switch characters and spaces", Repeat("/ - ", 50000), {}},
        {"only equals signs after a switch", "/" + Repeat("=", 1000), {}},
        {"only quotes", Repeat("\"", 1001), {}},
        {"switch of quotes", "/" + Repeat("\"", 5), {{"\"\"\"\"\"", none}}},
        {"value of quotes", "/a=" + Repeat("\"", 5), {{"a", ""}}},
        {"unterminated quote over switches", "/a=\"x /b=c -d", {{"a", "x /b=c -d"}}},
        {"high bytes", "/\xFF\x80=\xFE /b", {{"\xFF\x80", "\xFE"}, {"b", none}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TablePtr table = Parse(c.text);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(ToEntries(*table), c.expected);
    }
}

TEST(SwitchParser, LookUp)
{
    const TablePtr table = Parse("/ipcservname=abc /Dup=1 /dup=2 /bare /bare=late /[=bracket /\xC4=upper");
    ASSERT_NE(table, nullptr);
    const SwitchTable* t = table.get();

    // Null is the answer both for a switch that is absent and for one without a value, so a caller
    // cannot tell the two apart here. A name has to match in full: neither a shorter nor a longer
    // one finds ipcservname.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"ipcservname", "abc"},
        {"IPCSERVNAME", "abc"},
        {"IpcServName", "abc"},
        {"ipcserv", nullptr},
        {"ipcservnamex", nullptr},
        {"DUP", "1"},       // the first of two
        {"bare", nullptr},  // the first match has no value
        {"[", "bracket"},
        {"{", nullptr},  // differs from "[" by the case bit, but is no letter
        {"\xC4", "upper"},
        {"\xE4", nullptr},  // only ASCII letters fold
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
        const char* value = FindSwitch(t, c.name);
        if (c.expected == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            EXPECT_STREQ(value, c.expected);
        }
    }

    // A failed parse gives a null table, and looking in it finds nothing, so the two calls can be
    // chained.
    EXPECT_EQ(FindSwitch(nullptr, "ipcservname"), nullptr);
    const TablePtr empty = Parse("component.exe");
    ASSERT_NE(empty, nullptr);
    // The program's name is no switch, so it cannot be looked up.
    EXPECT_EQ(FindSwitch(empty.get(), "component.exe"), nullptr);
}

}  // namespace
}  // namespace vemo
