// The stand-ins' handle table on its own, under both sets of rules its users
// give it: the values it never hands out, its bound and its kinds.
#include "standin/handle_table.h"

#include <gtest/gtest.h>

#include <string>

namespace vemo::standin {
namespace {

using Table = HandleTable<int, std::string>;

TEST(HandleTable, CounterSkipsZeroAndNoneValuesWhenItWraps)
{
    struct Case {
        const char* name;
        std::initializer_list<std::uint32_t> none;
        std::vector<std::uint32_t> handles;
    };
    const Case cases[] = {
        {"transport", {0xFFFFFFFEu, 0xFFFFFFFFu}, {0xFFFFFFFDu, 1, 2}},
        {"sandbox", {0xFFFFFFFFu}, {0xFFFFFFFDu, 0xFFFFFFFEu, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table(c.none, 100, 0xFFFFFFFCu);
        for (const std::uint32_t expected : c.handles) EXPECT_EQ(table.add(std::make_shared<int>(1)), expected);
    }
}

TEST(HandleTable, FullTableGivesZeroUntilAnEntryGoes)
{
    Table table({0xFFFFFFFFu}, 2);
    const std::uint32_t first = table.add(std::make_shared<int>(1));
    EXPECT_NE(table.add(std::make_shared<std::string>("b")), 0u);
    EXPECT_EQ(table.add(std::make_shared<int>(3)), 0u);
    EXPECT_TRUE(table.take<int>(first));
    EXPECT_NE(table.add(std::make_shared<int>(3)), 0u);
}

TEST(HandleTable, HandleOfOneKindIsNeitherFoundNorTakenAsTheOther)
{
    Table table({}, 10);
    const std::uint32_t text = table.add(std::make_shared<std::string>("x"));
    EXPECT_EQ(table.find<int>(text), nullptr);
    EXPECT_EQ(table.take<int>(text), nullptr);
    ASSERT_NE(table.find<std::string>(text), nullptr);
    const std::shared_ptr<std::string> taken = table.take<std::string>(text);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "x");  // still alive with its last user
    EXPECT_EQ(table.find<std::string>(text), nullptr);
    EXPECT_EQ(table.take<std::string>(text), nullptr);
    // A handle just closed is not given out again.
    EXPECT_NE(table.add(std::make_shared<int>(1)), text);
}

TEST(HandleTable, TakeAllEmptiesTheTable)
{
    Table table({}, 10);
    const std::uint32_t one = table.add(std::make_shared<int>(1));
    table.add(std::make_shared<std::string>("two"));
    EXPECT_EQ(table.takeAll().size(), 2u);
    EXPECT_EQ(table.find<int>(one), nullptr);
    EXPECT_TRUE(table.takeAll().empty());
}

}  // namespace
}  // namespace vemo::standin
