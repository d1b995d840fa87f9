// Every record the library sends is built whole or not at all: rebuilt from
// the fields it carried, it comes out byte for byte with the hint its fields
// give and not at all with a hint one byte short; and a record that does not
// come out sends nothing.
#include "runtime/dispatcher.h"
#include "transport/frame.h"
#include "transport/record_fields.h"
#include "vemo_client.h"

#include "tests/support/file_fixture.h"

#include <functional>

namespace vemo {
namespace {

using testing::Bytes;
using testing::FileRequests;
using testing::ScriptedTransport;

void* VEMO_CALL Allocate(uint32_t size) { return std::malloc(size); }

class WholeRecords : public FileRequests {
protected:
    void SetUp() override
    {
        FileRequests::SetUp();
        g_client.setAllocators(Allocate, nullptr);
    }

    // The first block sent after a data header since sent() had from entries.
    Bytes firstBlockSince(std::size_t from) const
    {
        const auto sent = t.sent();
        for (std::size_t i = from; i + 1 < sent.size(); ++i) {
            if (sent[i].size() == kFrameSize && GetU32(sent[i].data()) == kDataMagic) return sent[i + 1];
        }
        return {};
    }
};

// The top-level fields of a record the library sent, as raw bytes, the end
// field left out; they point into the record.
RecordFields FieldsOf(RecordView record)
{
    RecordFields fields;
    if (record.size < kMinRecordSize) return fields;
    for (Field f(record.data + kRecordHeaderSize, record.data + record.size); f && f.tag() != 0; f = NextField(f)) {
        fields.bytes(f.tag(), f.data(), f.length());
    }
    return fields;
}

constexpr std::uint32_t kInbound = 0x77;
const auto* const kNowhere = reinterpret_cast<const std::uint8_t*>(16);

TEST_F(WholeRecords, EveryRecordSentFailsWholeOnAHintOneByteShort)
{
    const std::vector<testing::ListedAlert> alerts = {{0x00030005, 1, "threat"}};
    g_client.profile.replaceFrom(testing::AttachRecord("nightly-scan", &alerts).view());
    g_client.setComponentId(7);
    char buffer[16] = {};
    std::uint32_t count = 0;
    VemoFindData findData{};
    void* reply = nullptr;
    std::uint32_t replySize = 0;
    const auto request = [&](std::function<void()> send) {
        return [this, send] {
            t.acceptRequest();
            send();
        };
    };
    const auto fileRequest = [&](std::function<void()> send) {
        return [this, send] {
            replyResult(1);
            send();
        };
    };
    struct Case {
        const char* name;
        std::function<void()> send;
    };
    // clang-format off
    const Case cases[] = {
        {"status", request([] { VemoClientSendStatus(3); })},
        {"status with percentage", request([] { VemoClientSendStatusEx(4, 50); })},
        {"statistics", request([] { VemoClientSendStatistics("12 files"); })},
        {"alert", request([] { VemoClientSendAlert(5, "found"); })},
        {"event", request([] { VemoClientSendEvent("started", 2); })},
        {"restart", request([] { VemoClientNeedRestart(1); })},
        {"settings", request([] { VemoClientUpdateSettings("level=3", 7); })},
        {"quarantine", request([] { VemoClientPlaceFileToQuarantine("/tmp/x", "why"); })},
        {"custom command", [&] {
             t.acceptRequest();
             t.pushReplyBlock(testing::TakeRecord(FinishRecord(CreateRecord(1, 0, 0))));
             VemoClientSendCustomCommand("get-config", "abc", 3, &reply, &replySize);
         }},
        {"status reply", [&] {
             t.pushRecv(ScriptedTransport::DataAck());
             t.pushRecv(ScriptedTransport::DataAck());
             DispatchCommand(g_client, kInbound, kStatusQueryCommand, OwnedRecord{});
         }},
        {"lock folder", fileRequest([] { VemoClientIOLockFolder(1, "dir"); })},
        {"unlock folder", fileRequest([] { VemoClientIOUnLockFolder(1, "dir"); })},
        {"create directory", fileRequest([] { VemoClientIOCreateDirectory(1, "dir/sub"); })},
        {"access", fileRequest([] { VemoClientIOAccess(1, "f.txt", 6); })},
        {"create file", fileRequest([] { VemoClientIOCreateFile(1, "f.txt", 0x80000000, 1, 3, 0x80); })},
        {"file size", fileRequest([] { VemoClientIOGetFileSize(4); })},
        {"set file pointer", fileRequest([] { VemoClientIOSetFilePointer(4, -2, 1); })},
        {"read", fileRequest([&] { VemoClientIOReadFile(4, buffer, sizeof buffer, &count); })},
        {"write", fileRequest([&] { VemoClientIOWriteFile(4, "data", 4, &count); })},
        {"close", fileRequest([] { VemoClientIOCloseHandle(4); })},
        {"find first", fileRequest([&] { VemoClientIOFindFirstFile(1, "dir/*", &findData); })},
        {"find next", fileRequest([&] { VemoClientIOFindNextFile(9, &findData); })},
        {"find close", fileRequest([] { VemoClientIOFindClose(9); })},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = t.sent().size();
        c.send();
        const Bytes sent = firstBlockSince(from);
        ASSERT_GE(sent.size(), kMinRecordSize);
        const std::uint32_t code = GetU32(sent.data());
        const RecordFields fields = FieldsOf(ViewRecord(sent.data(), sent.size()));
        ASSERT_GT(fields.size(), 0u);
        EXPECT_EQ(kMinRecordSize + fields.size(), sent.size());

        const BlockPtr exact = BuildRecord(code, fields);
        ASSERT_TRUE(exact);
        EXPECT_EQ(Bytes(exact.get(), exact.get() + RecordTotalSize(exact.get())), sent);
        EXPECT_FALSE(BuildRecord(code, fields, static_cast<std::uint32_t>(fields.size()) - 1));
    }
    std::free(reply);
}

// Sizes no record can hold: the export fails as for no memory, without a
// frame sent and without reading the caller's bytes.
TEST_F(WholeRecords, NoRecordSendsNothing)
{
    void* reply = nullptr;
    std::uint32_t replySize = 0;
    std::uint32_t written = 99;
    EXPECT_EQ(VemoClientSendCustomCommand("n", kNowhere, 0xFFFFFFFF, &reply, &replySize), 0u);
    EXPECT_EQ(VemoClientUpdateSettings(kNowhere, 0xFFFFFFF8), 0u);
    EXPECT_EQ(VemoClientIOWriteFile(4, kNowhere, 0xFFFFFFF0, &written), 0u);
    EXPECT_EQ(written, 99u);
    EXPECT_EQ(reply, nullptr);
    EXPECT_TRUE(t.calls().empty());
}

}  // namespace
}  // namespace vemo
