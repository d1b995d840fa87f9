/*
 * Checks that BuildTransportPath joins a folder and the library name with exactly one separator
 * and refuses an empty folder or a result that is too long.
 */
#include "runtime/ipc_loader.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace vemo {
namespace {

TEST(TransportPath, FolderSeparatorAndLimits)
{
    const std::string separator(1, platform::PathSeparator());
    const std::string name = platform::TransportLibraryName();
    const std::string folder = "suite" + separator + "shared";
    char path[kPathBufferSize];
    ASSERT_TRUE(BuildTransportPath(folder.c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), folder + separator + name);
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
