// The handle table on its own: the values it gives out and the count of its
// users.
#include "handle_table.h"

#include <gtest/gtest.h>

namespace vemo::ipc {
namespace {

TEST(HandleTable, CounterSkipsNoneValuesWhenItWraps)
{
    HandleTable table(0xFFFFFFFCu);
    EXPECT_EQ(table.AddConnection(nullptr), 0xFFFFFFFDu);
    EXPECT_EQ(table.AddConnection(nullptr), 1u);
    EXPECT_EQ(table.AddServer(nullptr), 2u);
}

TEST(HandleTable, HandleOfOneKindIsNotFoundAsTheOther)
{
    HandleTable table;
    const std::uint32_t server = table.AddServer(nullptr);
    EXPECT_EQ(table.TakeConnection(server), nullptr);
    // Still there for its own kind.
    const std::uint32_t next = table.AddServer(nullptr);
    EXPECT_NE(next, server);
    EXPECT_EQ(next, server + 1);
}

TEST(HandleTable, LastUserEmptiesTable)
{
    HandleTable table;
    std::vector<std::shared_ptr<Server>> servers;
    std::vector<std::shared_ptr<Connection>> connections;
    EXPECT_FALSE(table.RemoveUser(&servers, &connections));
    table.AddServer(nullptr);
    table.AddConnection(nullptr);
    table.AddConnection(nullptr);
    table.AddUser();
    table.AddUser();
    EXPECT_FALSE(table.RemoveUser(&servers, &connections));
    EXPECT_TRUE(servers.empty());
    EXPECT_TRUE(table.RemoveUser(&servers, &connections));
    EXPECT_EQ(servers.size(), 1u);
    EXPECT_EQ(connections.size(), 2u);
    EXPECT_FALSE(table.RemoveUser(&servers, &connections));
}

}  // namespace
}  // namespace vemo::ipc
