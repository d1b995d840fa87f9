// The transport as a whole: its exports, its handles and the count of its
// users.
#include "ipc_test_support.h"

#include "platform/platform.h"

#include <atomic>
#include <set>
#include <thread>

namespace vemo::ipc::test {
namespace {

using IpcLifecycle = IpcTest;

// The full library must export all 17 of these, the second library all but IPC_DgSend. Lookup is
// by string, so the spelling here has to match the exported symbol exactly.
const char* const kAllNames[] = {"IPC_GetVersion",    "IPC_Init",
                                 "IPC_Done",          "IPC_ServerStart",
                                 "IPC_ServerStop",    "IPC_ServerWaitForConnection",
                                 "IPC_Connect",       "IPC_CloseConnection",
                                 "IPC_Recv",          "IPC_Send",
                                 "IPC_ServerDgStart", "IPC_ServerDgStop",
                                 "IPC_DgRecv",        "IPC_DgSend",
                                 "IPC_SetEvents",     "IPC_GetEvents",
                                 "IPC_ResetEvents"};

// Runs without the fixture: it loads each library by path and looks its functions up by name,
// where the other tests call them directly.
TEST(IpcExports, AllSeventeenAndTheVariantWithoutDgSend)
{
    using platform::FindFunction;
    const platform::ModuleHandle full = platform::LoadModule(VEMO_TEST_IPC_LIBRARY);
    ASSERT_NE(full, 0u) << VEMO_TEST_IPC_LIBRARY;
    for (const char* name : kAllNames) {
        EXPECT_NE(FindFunction(full, name), nullptr) << name;
    }
    const auto version = reinterpret_cast<IPC_VoidFn>(FindFunction(full, "IPC_GetVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(version(), 0u);
    // These seven must be present and callable, yet give 0, unlike IPC_GetVersion, whose result
    // must not be 0.
    for (const char* name : {"IPC_ServerDgStart", "IPC_ServerDgStop", "IPC_DgRecv", "IPC_DgSend", "IPC_SetEvents",
                             "IPC_GetEvents", "IPC_ResetEvents"}) {
        const auto unused = reinterpret_cast<IPC_VoidFn>(FindFunction(full, name));
        ASSERT_NE(unused, nullptr) << name;
        EXPECT_EQ(unused(), 0u) << name;
    }
    // Nothing of the inside leaves the library.
    EXPECT_EQ(FindFunction(full, "_ZN4vemo3ipc7HandlesEv"), nullptr);
    platform::FreeModule(full);

    const platform::ModuleHandle lacking = platform::LoadModule(VEMO_TEST_IPC_MISSING_DGSEND_LIBRARY);
    ASSERT_NE(lacking, 0u) << VEMO_TEST_IPC_MISSING_DGSEND_LIBRARY;
    for (const char* name : kAllNames) {
        // Compares two truths, so it fails both when another name is missing and when IPC_DgSend
        // is present. For IPC_Send, found, both sides are false and the check passes.
        EXPECT_EQ(FindFunction(lacking, name) == nullptr, std::string(name) == "IPC_DgSend") << name;
    }
    platform::FreeModule(lacking);
}

TEST_F(IpcLifecycle, HandlesAvoidNoneValuesAndAreNotReusedAtOnce)
{
    // Kept across all rounds: 50 rounds with three handles each must give 150 different values.
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 50; ++i) {
        // The same name each round, so a stop that did not free it would make the next start
        // return 0.
        const Link link = Connect("cycle");
        for (const std::uint32_t handle : {link.server, link.client, link.accepted}) {
            EXPECT_NE(handle, 0u);
            EXPECT_NE(handle, 0xFFFFFFFEu);
            EXPECT_NE(handle, 0xFFFFFFFFu);
            EXPECT_TRUE(seen.insert(handle).second) << "handle " << handle << " given out twice";
        }
        EXPECT_EQ(IPC_CloseConnection(link.client), 1u);
        EXPECT_EQ(IPC_CloseConnection(link.accepted), 1u);
        EXPECT_EQ(IPC_ServerStop(link.server), 1u);
    }
}

TEST_F(IpcLifecycle, LastDoneStopsServersAndClosesConnections)
{
    // The fixture counts as the first user; this is a second one.
    IPC_Init();
    const Link link = Connect("counted");
    IPC_Done();
    std::uint8_t byte = 1;
    // The count went from 2 to 1, so the link must still carry a byte.
    EXPECT_EQ(IPC_Send(link.client, &byte, 1, 100), 1);
    EXPECT_EQ(IPC_Recv(link.accepted, &byte, 1, 100), 1);

    // Starts at 1 so that the 0 expected later can only come from the call.
    std::uint32_t waited = 1;
    std::atomic<bool> calling{false};
    Clock::time_point woke;
    std::thread waiter([&] {
        calling = true;
        waited = IPC_ServerWaitForConnection(link.server, 5000);
        woke = Clock::now();
    });
    AwaitFlag(calling);
    // The flag is set just before the call, so this pause lets the waiter get into its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    IPC_Done();
    // The waiter writes waited and woke without a lock; they may be read only after the join.
    waiter.join();
    // The wait ran until the done and ended with it.
    EXPECT_GE(woke, start);
    // Far below the 5000 ms timeout, so the wait was woken and did not run out.
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(waited, 0u);
    // A closed connection gives -1; a receive that merely finds no data in time gives -2.
    EXPECT_EQ(IPC_Recv(link.accepted, &byte, 1, 100), -1);
    EXPECT_EQ(IPC_Send(link.client, &byte, 1, 100), -1);

    // The handles are gone; the name is free once nothing of it is open.
    EXPECT_EQ(IPC_CloseConnection(link.client), 0u);
    EXPECT_EQ(IPC_ServerStop(link.server), 0u);

    // An unmatched IPC_Done changes nothing; calls work without IPC_Init.
    IPC_Done();
    const std::uint32_t server = IPC_ServerStart("counted");
    EXPECT_NE(server, 0u);
    IPC_Done();
    // The unmatched IPC_Done just before must not have stopped the server, so it can still be
    // reached.
    EXPECT_NE(IPC_Connect("counted", 100), 0u);
    // Balances the fixture's IPC_Done.
    IPC_Init();
}

}  // namespace
}  // namespace vemo::ipc::test
