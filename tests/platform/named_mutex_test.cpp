// Named mutexes, as every backend makes them: the name is held while a
// handle holds it, a second create of the name gives a handle all the same,
// and closing none is harmless.
#include "platform/platform.h"

#include "tests/platform/backend_probe.h"
#include "tests/support/named_mutex_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vemo::platform::CloseNamedMutex;
using vemo::platform::CreateNamedMutex;
using vemo::platform::MutexHandle;
using vemo::testing::NamedMutexExists;
using vemo::testing::UniqueName;

TEST(NamedMutex, NameExistsWhileHeldAndGoesWithItsHandles)
{
    const std::string name = UniqueName("held");
    const MutexHandle first = CreateNamedMutex(name.c_str());
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(NamedMutexExists(name));

    // As for an existing mutex: a handle all the same.
    const MutexHandle second = CreateNamedMutex(name.c_str());
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);

    CloseNamedMutex(first);
    CloseNamedMutex(second);
    EXPECT_FALSE(NamedMutexExists(name));
    CloseNamedMutex(0);
}

}  // namespace
