/*
 * Checks three small helpers at their limits: FindServerName with a given name, FinalStatus, and
 * BuildTransportPath. None of these tests needs a transport or the shared client state.
 */
#include "runtime/ipc_loader.h"
#include "runtime/lifecycle.h"
#include "platform/platform.h"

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
    // One character more than the longest name is refused, not cut to fit.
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
    const std::string separator(1, platform::PathSeparator());
    const std::string name = platform::TransportLibraryName();
    const std::string folder = "suite" + separator + "shared";
    char path[kPathBufferSize];
    ASSERT_TRUE(BuildTransportPath(folder.c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), folder + separator + name);
    // A folder that already ends in a separator gives the same path as one that does not, so no
    // double separator appears.
    ASSERT_TRUE(BuildTransportPath((folder + separator).c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), folder + separator + name);
    EXPECT_FALSE(BuildTransportPath("", path, sizeof path));
    // Folder, separator and library name: 259 characters fit; one more does not.
    const std::string fits(259 - 1 - name.size(), 'd');
    EXPECT_TRUE(BuildTransportPath(fits.c_str(), path, sizeof path));
    EXPECT_FALSE(BuildTransportPath((fits + "d").c_str(), path, sizeof path));
}

}  // namespace
}  // namespace vemo
