// The pipe transport's own side of servers: a name that someone else holds
// already, the access list a server's pipe carries, and the longest name.
#include "ipc_test_support.h"

#include "pipe_name.h"
#include "pipe_security.h"

#include <windows.h>

#include <aclapi.h>

namespace vemo::ipc::test {
namespace {

using WindowsIpcServer = IpcTest;

// A pipe made directly, as another program would: open to everyone and
// listening.
struct RawPipe {
    explicit RawPipe(const std::string& name)
    {
        handle = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                                    PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        overlapped.hEvent = event;
        if (handle != INVALID_HANDLE_VALUE && !::ConnectNamedPipe(handle, &overlapped)) {
            listening = ::GetLastError() == ERROR_IO_PENDING;
        }
    }
    ~RawPipe()
    {
        ::CancelIoEx(handle, &overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
        ::CloseHandle(handle);
        ::CloseHandle(event);
    }
    bool ClientCame() const { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    bool listening = false;
};

TEST_F(WindowsIpcServer, NameHeldByAnotherPipeIsRefusedWithoutProbingIt)
{
    const auto name = PipeName("squatted");
    ASSERT_TRUE(name);
    RawPipe squatter(*name);
    ASSERT_TRUE(squatter.listening);
    EXPECT_EQ(IPC_ServerStart("squatted"), 0u);
    EXPECT_FALSE(squatter.ClientCame());
}

TEST_F(WindowsIpcServer, NameStaysTakenWhileAConnectionOfItIsOpen)
{
    const Link link = Connect("held");
    ASSERT_EQ(IPC_ServerStop(link.server), 1u);
    // The accepted end is an instance of the pipe: nobody may start
    // another server under the name while it lives.
    EXPECT_EQ(IPC_ServerStart("held"), 0u);
    std::uint8_t byte = 3;
    EXPECT_EQ(IPC_Send(link.client, &byte, 1, 1000), 1);
    EXPECT_EQ(IPC_Recv(link.accepted, &byte, 1, 1000), 1);
    IPC_CloseConnection(link.accepted);
    IPC_CloseConnection(link.client);
    EXPECT_NE(IPC_ServerStart("held"), 0u);
}

// This user, SYSTEM and the administrators, each with every right; nobody
// else, not even the everyone group a default list would hold.
TEST_F(WindowsIpcServer, PipeGrantsOnlyThisUserSystemAndAdministrators)
{
    const std::uint32_t server = IPC_ServerStart("guarded");
    ASSERT_NE(server, 0u);
    const auto name = PipeName("guarded");
    ASSERT_TRUE(name);
    HANDLE pipe = ::CreateFileA(name->c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "no access list: open to everyone";

    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE userBuffer[256];
    DWORD size = 0;
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, userBuffer, sizeof(userBuffer), &size));
    ::CloseHandle(token);
    PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;

    bool sawUser = false;
    bool sawSystem = false;
    bool sawAdministrators = false;
    EXPECT_EQ(dacl->AceCount, 3u);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &raw));
        const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (::EqualSid(sid, user)) {
            sawUser = true;
        } else if (::IsWellKnownSid(sid, WinLocalSystemSid)) {
            sawSystem = true;
        } else if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
            sawAdministrators = true;
        } else {
            ADD_FAILURE() << "access granted to another SID";
        }
    }
    EXPECT_TRUE(sawUser);
    EXPECT_TRUE(sawSystem);
    EXPECT_TRUE(sawAdministrators);
    ::LocalFree(descriptor);
    ::CloseHandle(pipe);
}

// The system takes pipe names of up to 256 characters, the prefix included.
TEST_F(WindowsIpcServer, LongestNameFitsAndOneMoreIsRefused)
{
    const auto shortest = PipeName("x");
    ASSERT_TRUE(shortest);
    const std::size_t longest = 256 - (shortest->size() - 1);
    const std::string fits(longest, 'n');
    const std::string tooLong(longest + 1, 'n');
    const std::uint32_t server = IPC_ServerStart(fits.c_str());
    EXPECT_NE(server, 0u);
    EXPECT_NE(IPC_Connect(fits.c_str(), 100), 0u);
    EXPECT_EQ(IPC_ServerStart(tooLong.c_str()), 0u);
    EXPECT_EQ(IPC_Connect(tooLong.c_str(), 0), 0u);
}

}  // namespace
}  // namespace vemo::ipc::test
