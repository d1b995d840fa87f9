// The transport's handle table on its own: the values it gives out and the count of its
// users.
#include "transport_handles.h"

#include <gtest/gtest.h>

namespace vemo::ipc {
namespace {

TEST(TransportHandles, TransportNoneValuesAreNeverHandles)
{
    TransportHandles table(0xFFFFFFFCu);
    EXPECT_EQ(table.add(std::shared_ptr<Connection>()), 0xFFFFFFFDu);
    EXPECT_EQ(table.add(std::shared_ptr<Connection>()), 1u);
    EXPECT_EQ(table.add(std::shared_ptr<Server>()), 2u);
}

TEST(TransportHandles, LastUserEmptiesTable)
{
    TransportHandles table;
    std::vector<TransportHandles::Entry> held;
    EXPECT_FALSE(table.removeUser(&held));
    table.add(std::shared_ptr<Server>());
    table.add(std::shared_ptr<Connection>());
    table.add(std::shared_ptr<Connection>());
    table.addUser();
    table.addUser();
    EXPECT_FALSE(table.removeUser(&held));
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(table.removeUser(&held));
    EXPECT_EQ(held.size(), 3u);
    EXPECT_FALSE(table.removeUser(&held));
}

}  // namespace
}  // namespace vemo::ipc
