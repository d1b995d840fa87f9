// A private transport namespace per test and a few helpers for driving the
// transport through its C interface.
#ifndef VEMO_TESTS_IPC_TEST_SUPPORT_H
#define VEMO_TESTS_IPC_TEST_SUPPORT_H

#include "transport/ipc_api.h"
#include "ipc_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vemo::ipc::test {

using Clock = std::chrono::steady_clock;

inline long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Waits until another thread set flag, just before a call that blocks.
inline void AwaitFlag(const std::atomic<bool>& flag)
{
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (!flag.load() && Clock::now() < limit) std::this_thread::yield();
    ASSERT_TRUE(flag.load()) << "the other thread never started";
}

// The transport reads VEMO_IPC_DIR on every call, so each test can have its
// own servers even when several run at once: on POSIX the value is the
// socket directory, on Windows it sets the pipes apart.
class IpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        const auto stamp = Clock::now().time_since_epoch().count();
        dir_ = (std::filesystem::temp_directory_path() /
                ("ipc-test-" + std::to_string(stamp) + "-" + std::to_string(random())))
                   .string();
        ASSERT_TRUE(std::filesystem::create_directory(dir_));
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        SetEnvironment("VEMO_IPC_DIR", dir_.c_str());
        IPC_Init();
    }

    void TearDown() override
    {
        IPC_Done();
        std::error_code ignored;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

    // A server, a client connected to it and the server's end of that
    // connection.
    struct Link {
        std::uint32_t server = 0;
        std::uint32_t client = 0;
        std::uint32_t accepted = 0;
    };

    Link Connect(const char* name)
    {
        Link link;
        link.server = IPC_ServerStart(name);
        EXPECT_NE(link.server, 0u) << name;
        link.client = IPC_Connect(name, 1000);
        EXPECT_NE(link.client, 0u) << name;
        link.accepted = IPC_ServerWaitForConnection(link.server, 1000);
        EXPECT_NE(link.accepted, 0u) << name;
        return link;
    }

    static void CloseLink(const Link& link)
    {
        IPC_CloseConnection(link.client);
        IPC_CloseConnection(link.accepted);
        IPC_ServerStop(link.server);
    }

    static std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
    {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
        }
        return bytes;
    }

    std::string dir_;
};

}  // namespace vemo::ipc::test

#endif
