/*
 * Checks that a mutex name lives exactly as long as some handle to it, and that creating the mutex
 * does not lock it. MutexExists asks Windows directly, apart from the platform calls under test,
 * and the process's handle count shows that closing gives everything back.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

namespace {

using vemo::platform::CloseNamedMutex;
using vemo::platform::CreateNamedMutex;
using vemo::platform::MutexHandle;

// A name of this test process alone, so parallel runs do not meet.
std::string UniqueName(const std::string& tail)
{
    return "vemo-test-" + std::to_string(GetCurrentProcessId()) + "-" + tail;
}

bool MutexExists(const std::string& name)
{
    // The probe's own handle would keep the name alive, so it is closed before the answer is
    // returned.
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (opened == nullptr) return false;
    CloseHandle(opened);
    return true;
}

DWORD HandleCount()
{
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

TEST(WindowsNamedMutex, NameExistsExactlyWhileHeld)
{
    const DWORD handlesBefore = HandleCount();
    const std::string name = UniqueName("held");
    const MutexHandle first = CreateNamedMutex(name.c_str());
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(MutexExists(name));

    // As for an existing mutex: a handle all the same.
    const MutexHandle second = CreateNamedMutex(name.c_str());
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);

    CloseNamedMutex(first);
    EXPECT_TRUE(MutexExists(name)) << "the second handle still holds it";
    CloseNamedMutex(second);
    EXPECT_FALSE(MutexExists(name));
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
