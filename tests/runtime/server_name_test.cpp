#include "runtime/ipc_loader.h"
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
    for (std::uint32_t s : {0u, 1u, 2u, 5u, 6u, 8u, 10u, 0xFFFFFFFFu}) EXPECT_EQ(FinalStatus(s), 2u) << s;
    for (std::uint32_t s : {3u, 4u, 9u}) EXPECT_EQ(FinalStatus(s), s);
}

TEST(TransportPath, FolderSeparatorAndLimits)
{
    char path[kPathBufferSize];
    ASSERT_TRUE(BuildTransportPath("/opt/suite", path, sizeof path));
    EXPECT_STREQ(path, "/opt/suite/libIPC.so");
    ASSERT_TRUE(BuildTransportPath("/opt/suite/", path, sizeof path));
    EXPECT_STREQ(path, "/opt/suite/libIPC.so");
    EXPECT_FALSE(BuildTransportPath("", path, sizeof path));
    // 249 + "/" + "libIPC.so" = 259 characters fit; one more does not.
    const std::string fits(249, 'd');
    EXPECT_TRUE(BuildTransportPath(fits.c_str(), path, sizeof path));
    EXPECT_FALSE(BuildTransportPath((fits + "d").c_str(), path, sizeof path));
}

}  // namespace
}  // namespace vemo
