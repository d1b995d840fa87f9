/*
 * Checks the length limit on a given server name and which status values FinalStatus lets through.
 */
#include "runtime/lifecycle.h"

#include <gtest/gtest.h>

#include <string>

namespace vemo {
namespace {

TEST(ServerName, GivenNameUpTo255Characters)
{
    char name[kServerNameSize];
    const std::string longest(255, 'a');
    ASSERT_TRUE(FindServerName(longest.c_str(), name));
    EXPECT_EQ(std::string(name), longest);
    const std::string tooLong(256, 'a');
    EXPECT_FALSE(FindServerName(tooLong.c_str(), name));
}

TEST(FinalStatus, OnlyThreeFourAndNineStand)
{
    // Values outside the three that stand become 2, unknown ones such as 0xFFFFFFFF included.
    for (std::uint32_t s : {0u, 1u, 2u, 5u, 6u, 8u, 10u, 0xFFFFFFFFu}) EXPECT_EQ(FinalStatus(s), 2u) << s;
    for (std::uint32_t s : {3u, 4u, 9u}) EXPECT_EQ(FinalStatus(s), s);
}

}  // namespace
}  // namespace vemo
