#include "platform/platform.h"

#include "tests/platform/backend_probe.h"
#include "tests/support/named_mutex_probe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

namespace {

using vemo::platform::CloseNamedMutex;
using vemo::platform::CreateNamedMutex;
using vemo::platform::MutexHandle;

using vemo::testing::NamedMutexExists;
using vemo::testing::UniqueName;

DWORD HandleCount()
{
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

// Every handle holds the mutex, and none is left behind.
TEST(WindowsNamedMutex, SecondHandleKeepsTheNameAndNoHandleIsLeft)
{
    const DWORD handlesBefore = HandleCount();
    const std::string name = UniqueName("held");
    const MutexHandle first = CreateNamedMutex(name.c_str());
    ASSERT_NE(first, 0u);
    const MutexHandle second = CreateNamedMutex(name.c_str());
    EXPECT_NE(second, 0u);

    CloseNamedMutex(first);
    EXPECT_TRUE(NamedMutexExists(name)) << "the second handle still holds it";
    CloseNamedMutex(second);
    EXPECT_FALSE(NamedMutexExists(name));
    CloseNamedMutex(0);
    EXPECT_EQ(HandleCount(), handlesBefore);
}

TEST(WindowsNamedMutex, CreatorDoesNotOwnIt)
{
    const MutexHandle mutex = CreateNamedMutex(UniqueName("owner").c_str());
    ASSERT_NE(mutex, 0u);
    DWORD waited = WAIT_FAILED;
    std::thread other([&] {
        // A thread may take a mutex it already owns again, so only a wait from another thread can
        // show that the creator does not hold it. The zero timeout makes an owned mutex fail at
        // once.
        waited = WaitForSingleObject(reinterpret_cast<HANDLE>(mutex), 0);
        if (waited == WAIT_OBJECT_0) ReleaseMutex(reinterpret_cast<HANDLE>(mutex));
    });
    // The join also makes it safe to read waited, which is a plain variable.
    other.join();
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "another thread must get it at once";
    CloseNamedMutex(mutex);
}

}  // namespace
