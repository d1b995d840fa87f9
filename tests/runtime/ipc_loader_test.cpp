#include "runtime/ipc_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace vemo {
namespace {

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
