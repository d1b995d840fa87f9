// Processor faults inside the library on Windows: the exports and the worker
// thread's loop given bad pointers by the component, against a scripted
// service connection; the start itself against the stub transport.
#include "platform/platform.h"
#include "fileio/file_request.h"
#include "reports/status_reports.h"
#include "runtime/client_state.h"
#include "runtime/dispatcher.h"
#include "runtime/inbound_server.h"
#include "transport/block_transfer.h"
#include "transport/frame.h"
#include "transport/protocol.h"
#include "transport/record_builder.h"
#include "vemo_client.h"

#include "tests/support/attach_records.h"
#include "tests/support/process_usage.h"
#include "tests/support/scripted_transport.h"
#include "tests/support/service_connection_fixture.h"
#include "tests/support/test_environment.h"
#include "tests/support/wire_reading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vemo {
namespace {

using testing::Bytes;
using testing::ScriptedTransport;

// An address no process has mapped: the first page is never mapped.
char* const kBadAddress = reinterpret_cast<char*>(16);

// The real start, with the stub transport in the shared-files folder.
class WindowsFaultLifecycle : public ::testing::Test {
protected:
    testing::TestEnvironment environment{STUB_TRANSPORT_DIR};
};

TEST_F(WindowsFaultLifecycle, BadServerNameFailsInitAndKeepsWhatWasDone)
{
    EXPECT_EQ(VemoClientInit(7, kBadAddress), 0u);
    // The transport stayed loaded: a second init is refused until done.
    EXPECT_EQ(VemoClientInit(7, "after-a-fault"), 0u);
    EXPECT_EQ(VemoClientDone(), 1u);
    ASSERT_EQ(VemoClientInit(7, "after-a-fault"), 1u);
    EXPECT_EQ(VemoClientDone(), 1u);
}

constexpr std::uint32_t kInbound = 0x88;

// The library as the component sees it: requestLock ready, a scripted
// service connection.
class WindowsFaultExports : public testing::ScriptedServiceConnection {
protected:
    // A report sent after a fault reaches the service: requestLock was
    // left, and no frame of the faulted request is still awaited.
    void expectReportStillReachesTheService()
    {
        const std::size_t before = t.sent().size();
        t.acceptRequest();
        EXPECT_EQ(VemoClientSendStatus(5), 1u);
        EXPECT_EQ(t.sent().size(), before + 3);
        EXPECT_EQ(t.pendingRecvs(), 0u);
    }

    // requestLock is free for a thread other than this one.
    static bool lockFreeForOtherThreads()
    {
        platform::ThreadHandle other = platform::StartThread([] {
            const ServiceChannel::Hold hold(g_client.channel);
            g_lockTaken.store(static_cast<bool>(hold));
        });
        platform::JoinThread(other);
        return g_lockTaken.exchange(false);
    }

    static inline std::atomic<bool> g_lockTaken{false};
};

TEST_F(WindowsFaultExports, BadTaskNameBufferIsSurvived)
{
    g_client.profile.replaceFrom(testing::AttachRecord("task").view());
    VemoClientGetTaskName(kBadAddress);
    char name[256] = {};
    VemoClientGetTaskName(name);
    EXPECT_STREQ(name, "task");
}

TEST_F(WindowsFaultExports, BadDataPointersToReportsFailThem)
{
    EXPECT_EQ(VemoClientSendStatistics(kBadAddress), 0u);
    EXPECT_EQ(VemoClientSendEvent(kBadAddress, 1), 0u);
    EXPECT_EQ(VemoClientUpdateSettings(kBadAddress, 64), 0u);
    EXPECT_TRUE(t.sent().empty());
    expectReportStillReachesTheService();
}

TEST_F(WindowsFaultExports, BadReplyPlaceOfACustomCommandLeavesTheLock)
{
    // A fault while the reply is handed over fails the command alone.
    g_client.setAllocators([](std::uint32_t size) -> void* { return std::malloc(size); }, nullptr);
    RecordBuilder* b = CreateRecord(0, 0, 0);
    AddField(b, 1001, "answer", 6);
    const Bytes reply = testing::TakeRecord(FinishRecord(b));
    t.acceptRequest();
    t.pushReplyBlock(reply);
    std::uint32_t size = 0;
    EXPECT_EQ(VemoClientSendCustomCommand("ask", nullptr, 0, reinterpret_cast<void**>(kBadAddress), &size), 0u);
    EXPECT_TRUE(lockFreeForOtherThreads());
    expectReportStillReachesTheService();
    g_client.setAllocators(nullptr, nullptr);
}

TEST_F(WindowsFaultExports, BadReadBufferFailsTheReadAndLeavesTheLock)
{
    RecordBuilder* b = CreateRecord(0, 0, 0);
    AddU32Field(b, 1, 1);
    AddField(b, 2, "file data", 9);
    const Bytes reply = testing::TakeRecord(FinishRecord(b));
    t.acceptRequest();
    t.pushReplyBlock(reply);
    std::uint32_t read = 0;
    EXPECT_EQ(VemoClientIOReadFile(3, kBadAddress, 9, &read), 0u);
    EXPECT_TRUE(lockFreeForOtherThreads());
    expectReportStillReachesTheService();
}

// A transport whose receive faults, as a broken one would.
int32_t IPC_CALL FaultingRecv(std::uint32_t, void*, std::uint32_t, std::uint32_t)
{
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

TEST_F(WindowsFaultExports, FaultInTheTransportFailsOnlyThatRequest)
{
    const IPC_RecvFn recv = t.table.recv;
    t.table.recv = FaultingRecv;
    EXPECT_EQ(VemoClientSendStatus(5), 0u);
    EXPECT_EQ(VemoClientIOAccess(0, "file", 0), 0xFFFFFFFFu);
    // Inside the library too: done, for one, goes on after its final status.
    EXPECT_EQ(SendStatusReport(g_client, 5, kNoPercentage), ExchangeResult::kFailed);
    const Bytes request = testing::TakeRecord(FinishRecord(CreateRecord(kAccessRequest, 0, 0)));
    EXPECT_FALSE(ExchangeFileRequest(g_client.channel, kAccessRequest, request.data()));
    t.table.recv = recv;
    EXPECT_TRUE(lockFreeForOtherThreads());
    expectReportStillReachesTheService();
}

std::uint32_t g_attachCallbacks = 0;

uint32_t VEMO_CALL CountAttach(std::uint32_t, const void*)
{
    ++g_attachCallbacks;
    return 0;
}

TEST_F(WindowsFaultExports, FaultInTheTransportDuringAnAttachEndsTheAttachAlone)
{
    g_attachCallbacks = 0;
    g_client.setAttached(1);
    g_client.setCallback(1, CountAttach);
    const IPC_RecvFn recv = t.table.recv;
    t.table.recv = FaultingRecv;
    DispatchCommand(g_client, kInbound, kAttachCommand, OwnedRecord{});
    t.table.recv = recv;
    g_client.setCallback(1, nullptr);
    EXPECT_EQ(g_client.attached(), 0u);
    EXPECT_EQ(g_attachCallbacks, 1u) << "the component still hears of the attach";
    // A faulting transport is not tried again by a reconnect.
    for (const auto& call : t.calls()) EXPECT_NE(call.function.rfind("connect", 0), 0u) << call.function;
    EXPECT_TRUE(lockFreeForOtherThreads());
}

std::vector<std::uint32_t> g_calls;

uint32_t VEMO_CALL FaultOnce(std::uint32_t, const void*)
{
    g_calls.push_back(g_calls.size());
    if (g_calls.size() == 1) *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

TEST_F(WindowsFaultExports, FaultInACallbackEndsOnlyThatCommand)
{
    g_calls.clear();
    g_client.setCallback(3, FaultOnce);
    const Bytes record = testing::TakeRecord(FinishRecord(CreateRecord(kCommandBase + 3, 0, 0)));
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 1));
    t.pushReplyBlock(record);
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 0));
    t.pushRecvResult(-1);
    ServeConnection(kInbound);
    g_client.setCallback(3, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(t.pendingRecvs(), 0u);
    EXPECT_EQ(t.calls().back().function, "close");
}

// A 32-bit process cannot hold a block just below the size limit: it is
// declined, so its bytes are never awaited nor read as frames.
TEST_F(WindowsFaultExports, BlockThatCannotBeHeldIsDeclinedBeforeItIsAccepted)
{
    t.pushRecv(ScriptedTransport::DataHeader(kBlockSizeLimit - 1));
    t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 0));
    OwnedRecord record;
    EXPECT_EQ(ReceiveRecord(kInbound, record, 100), ExchangeResult::kRejected);
    EXPECT_FALSE(record);
    EXPECT_EQ(t.sent(), (std::vector<Bytes>{ScriptedTransport::DataAck(0)}));
    EXPECT_EQ(t.pendingRecvs(), 1u);
}

void* VEMO_CALL MallocBlock(std::uint32_t size) { return std::malloc(size); }
void VEMO_CALL FreeBlock(void* block) { std::free(block); }
void* VEMO_CALL FaultingAlloc(std::uint32_t) { return *static_cast<void* volatile*>(nullptr); }
uint32_t VEMO_CALL FaultingCallback(std::uint32_t, const void*)
{
    return *static_cast<volatile std::uint32_t*>(nullptr);
}

Bytes CustomReply()
{
    RecordBuilder* b = CreateRecord(0, 0, 0);
    AddField(b, 1001, "answer", 6);
    return testing::TakeRecord(FinishRecord(b));
}

Bytes ReadReply()
{
    RecordBuilder* b = CreateRecord(0, 0, 0);
    AddU32Field(b, 1, 1);
    AddField(b, 2, "file data", 9);
    return testing::TakeRecord(FinishRecord(b));
}

// Each kind of fault, over and over: nothing the library holds may grow,
// and every later report must still work. A leak of a few dozen bytes a
// fault shows here as hundreds of kilobytes.
TEST_F(WindowsFaultExports, EveryKindOfFaultTenThousandTimesLeavesMemoryFlat)
{
    constexpr int kRounds = 10000;
    constexpr int kWarmUp = 500;
    constexpr std::size_t kAllowedGrowth = 128 * 1024;
    const Bytes customReply = CustomReply();
    const Bytes readReply = ReadReply();
    const Bytes command = testing::TakeRecord(FinishRecord(CreateRecord(kCommandBase + 3, 0, 0)));
    struct Kind {
        const char* name;
        std::function<bool()> fault;  // true when the export failed as it should
    };
    const Kind kinds[] = {
        {"bad string", [] { return VemoClientSendStatistics(kBadAddress) == 0; }},
        {"bad path", [] { return VemoClientIOAccess(0, kBadAddress, 0) == 0xFFFFFFFFu; }},
        {"bad block", [] { return VemoClientUpdateSettings(kBadAddress, 64) == 0; }},
        {"bad buffer",
         [&] {
             t.acceptRequest();
             t.pushReplyBlock(readReply);
             std::uint32_t read = 0;
             return VemoClientIOReadFile(3, kBadAddress, 9, &read) == 0;
         }},
        {"bad out-pointer",
         [&] {
             g_client.setAllocators(MallocBlock, FreeBlock);
             t.acceptRequest();
             t.pushReplyBlock(customReply);
             std::uint32_t size = 0;
             return VemoClientSendCustomCommand("ask", nullptr, 0, reinterpret_cast<void**>(kBadAddress), &size) == 0;
         }},
        {"faulting callback",
         [&] {
             g_client.setCallback(3, FaultingCallback);
             t.pushRecv(ScriptedTransport::CommandHeader(kCommandBase + 3, 1));
             t.pushReplyBlock(command);
             t.pushRecvResult(-1);
             ServeConnection(kInbound);
             return t.pendingRecvs() == 0;
         }},
        {"faulting allocProc",
         [&] {
             g_client.setAllocators(FaultingAlloc, FreeBlock);
             t.acceptRequest();
             t.pushReplyBlock(customReply);
             void* block = nullptr;
             std::uint32_t size = 0;
             return VemoClientSendCustomCommand("ask", nullptr, 0, &block, &size) == 0 && block == nullptr;
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::size_t before = 0;
        for (int i = 0; i < kWarmUp + kRounds; ++i) {
            if (i == kWarmUp) before = testing::PrivateBytes();
            if (!kind.fault()) {
                ADD_FAILURE() << "round " << i << " did not fail as it should";
                break;
            }
            t.clearCalls();
        }
        const std::size_t after = testing::PrivateBytes();
        g_client.setCallback(3, nullptr);
        g_client.setAllocators(nullptr, nullptr);
        EXPECT_LT(after, before + kAllowedGrowth) << "private bytes from " << before << " to " << after;
        EXPECT_TRUE(lockFreeForOtherThreads());
        expectReportStillReachesTheService();
    }
}

}  // namespace
}  // namespace vemo
