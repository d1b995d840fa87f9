#include "fileio/file_request.h"
#include "vemo_client.h"

#include "tests/support/file_fixture.h"

#include <array>
#include <functional>

namespace vemo {
namespace {

using testing::Bytes;
using testing::FileRequests;
using Tags = std::vector<std::uint32_t>;

TEST_F(FileRequests, NothingIsSentBeforeAnAttach)
{
    g_client.channel.adopt(0);
    EXPECT_EQ(VemoClientIOLockFolder(1, "a"), 0u);
    EXPECT_EQ(VemoClientIOAccess(1, "a", 0), 0xFFFFFFFFu);
    EXPECT_EQ(VemoClientIOCreateFile(1, "a", 0, 0, 3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(VemoClientIOFindFirstFile(1, "*", nullptr), 0u);
    EXPECT_TRUE(t.calls().empty());
}

TEST_F(FileRequests, PathRequestFieldsAndCodes)
{
    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;
        std::uint32_t code;
        Tags tags;
        std::uint32_t hint;  // record size minus header and end field
    };
    const Case cases[] = {
        {"lock", [] { return VemoClientIOLockFolder(7, "dir"); }, 57, {1010, 1000, 0}, 12 + 12},
        {"unlock", [] { return VemoClientIOUnLockFolder(7, "dir"); }, 58, {1010, 1000, 0}, 12 + 12},
        {"mkdir", [] { return VemoClientIOCreateDirectory(7, "dir"); }, 56, {1010, 1000, 0}, 12 + 12},
        {"access", [] { return VemoClientIOAccess(7, "dir", 2); }, 24, {1010, 1001, 1000, 0}, 24 + 12},
        {"null path", [] { return VemoClientIOLockFolder(7, nullptr); }, 57, {1010, 0}, 12},
        {"empty path", [] { return VemoClientIOCreateDirectory(7, ""); }, 56, {1010, 1000, 0}, 12 + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replyResult(5);
        EXPECT_EQ(c.call(), 5u);  // the service's value, not reduced to 0 or 1
        const auto r = lastRequestBeforeReply();
        EXPECT_EQ(GetU32(&r.header[4]), c.code);
        EXPECT_EQ(GetU32(&r.header[12]), 0u);
        EXPECT_EQ(GetU32(&r.record[0]), c.code);
        EXPECT_EQ(testing::FieldTags(r.view()), c.tags);
        EXPECT_EQ(r.record.size(), 28u + c.hint);
        EXPECT_EQ(testing::FieldU32(r.view(), 1010), 7u);
    }
}

TEST_F(FileRequests, ReplyWithoutResultIsTheFailureValue)
{
    reply([](RecordBuilder* b) { AddU32Field(b, 2, 1); });
    EXPECT_EQ(VemoClientIOAccess(0, "a", 0), 0xFFFFFFFFu);
    reply([](RecordBuilder* b) { AddField(b, 1, "ab", 2); });  // too short a result
    EXPECT_EQ(VemoClientIOUnLockFolder(0, "a"), 0u);
}

TEST_F(FileRequests, RefusedOrFailedExchangesWaitForNoReply)
{
    t.pushRecv(testing::ScriptedTransport::CommandAck(0));
    EXPECT_EQ(VemoClientIOAccess(0, "a", 0), 0xFFFFFFFFu);
    EXPECT_EQ(t.sent().size(), 1u);
    t.acceptRequest();
    t.pushRecvResult(-2);  // no reply within the timeout
    EXPECT_EQ(VemoClientIOCreateDirectory(0, "a"), 0u);
    int replyWaits = 0;
    for (const auto& call : t.calls()) {
        if (call.function == "recv") {
            EXPECT_EQ(call.timeoutMs, 30000u);
            ++replyWaits;
        }
    }
    EXPECT_EQ(replyWaits, 1 + 3 + 1);
}

TEST_F(FileRequests, LyingReplyGivesTheFailureValue)
{
    t.acceptRequest();
    Bytes lie(40, 0);
    PutU32(&lie[8], 4000);  // claims more than the block
    PutU32(&lie[16], 1);
    PutU32(&lie[20], 0xFFFFFF00);  // field runs past everything
    t.pushReplyBlock(lie);
    EXPECT_EQ(VemoClientIOGetFileSize(3), 0xFFFFFFFFu);
}

// A reply of total bytes: field 1 = 1 and a field 2 that fills the rest.
Bytes ReplyOfSize(std::uint32_t total)
{
    const Bytes data(total - 48, 'r');
    RecordBuilder* b = CreateRecord(1, 0, total - 28);
    AddU32Field(b, 1, 1);
    AddField(b, 2, data.data(), static_cast<std::uint32_t>(data.size()));
    Bytes reply = testing::TakeRecord(FinishRecord(b));
    EXPECT_EQ(reply.size(), total);
    return reply;
}

// A reply is taken only up to what its request can bring back; one announced
// larger is declined before anything is allocated or read, so the service
// sends no block and the connection stays in step for the next request.
TEST_F(FileRequests, ReplyLargerThanTheRequestCanNeedIsDeclined)
{
    std::array<char, 32> buffer;
    std::uint32_t read = 99;
    const auto readSixteen = [&] { return VemoClientIOReadFile(3, buffer.data(), 16, &read); };
    const auto fileSize = [] { return VemoClientIOGetFileSize(3); };
    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;
        std::uint32_t announced;
        bool accepted;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"read of 16, 2 GiB reply", readSixteen, 0x7FFFFFFF, false, 0},
        {"read of 16, reply at its bound", readSixteen, ReadReplyLimit(16), true, 1},
        {"read of 16, one byte over", readSixteen, ReadReplyLimit(16) + 1, false, 0},
        {"size, reply at the bound", fileSize, kFileReplyFieldsLimit, true, 1},
        {"size, one byte over", fileSize, kFileReplyFieldsLimit + 1, false, 0xFFFFFFFF},
        {"size, over the block limit", fileSize, kBlockSizeLimit, false, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buffer.fill('#');
        read = 99;
        const std::size_t callsBefore = t.calls().size();
        t.acceptRequest();
        if (c.accepted) {
            t.pushReplyBlock(ReplyOfSize(c.announced));
        } else {
            t.pushRecv(testing::ScriptedTransport::DataHeader(c.announced));
        }
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(t.pendingRecvs(), 0u);
        const auto calls = t.calls();
        if (!c.accepted) {
            // Header, ack, data header, ack, record, ack, reply header, and
            // the declining ack: no wait for a block.
            ASSERT_EQ(calls.size() - callsBefore, 8u);
            EXPECT_EQ(calls.back().function, "send");
            EXPECT_EQ(GetU32(&calls.back().bytes[4]), kDataAckKind);
            EXPECT_EQ(GetU32(&calls.back().bytes[16]), 0u);
            EXPECT_EQ(read, 99u);
            for (const char ch : buffer) ASSERT_EQ(ch, '#');
        }
        replyResult(5);
        EXPECT_EQ(fileSize(), 5u);
    }
}

}  // namespace
}  // namespace vemo

namespace vemo {
namespace {

// Written out byte by byte from the request tables, apart from the codes and
// tags the library takes from its protocol header.
using testing::Bytes;
using testing::FileRequests;

TEST_F(FileRequests, CreateFileRequestByteForByte)
{
    replyResult(0x99);
    ASSERT_EQ(VemoClientIOCreateFile(1, "f", 2, 3, 4, 5), 0x99u);
    const Request r = lastRequestBeforeReply();
    const Bytes header = {0x43, 0x4C, 0x55, 0x5A, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    // clang-format off
    const Bytes record = {
        0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x62, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
        0xF2, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0xE8, 0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'f',  0x00,
        0xE9, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        0xF5, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
        0xEA, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
        0xF6, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // clang-format on
    ASSERT_EQ(r.header.size(), 32u);
    EXPECT_EQ(Bytes(r.header.begin(), r.header.begin() + 20), header);
    EXPECT_EQ(r.record, record);
}

// An exception from inside the transport ends the one request it struck with
// the export's failure value; the lock is left and the next request is sent.
TEST_F(FileRequests, TransportExceptionFailsOnlyTheRequestItStruck)
{
    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;
        std::uint32_t failure;
    };
    const Case cases[] = {
        {"report", [] { return VemoClientSendStatus(1); }, 0},
        {"file request", [] { return VemoClientIOGetFileSize(4); }, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.pushRecvThrow();
        EXPECT_EQ(c.call(), c.failure);
        replyResult(7);
        EXPECT_EQ(VemoClientIOGetFileSize(4), 7u);
        EXPECT_EQ(t.pendingRecvs(), 0u);
    }
}

}  // namespace
}  // namespace vemo
