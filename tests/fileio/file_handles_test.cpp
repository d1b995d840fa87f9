/*
 * Drives the client's file-handle calls through a scripted exchange: a reply is queued, one call
 * is made, then its return value and the request recorded by the fixture are checked. The reply
 * must be queued first, because the call consumes it before returning. Tag lists end with 0, the
 * record's closing field.
 */
#include "vemo_client.h"

#include "tests/support/file_fixture.h"

#include <array>

namespace vemo {
namespace {

using testing::FileRequests;
using Tags = std::vector<std::uint32_t>;

TEST_F(FileRequests, CreateFileSendsSixFieldsInOrder)
{
    replyResult(9);
    EXPECT_EQ(VemoClientIOCreateFile(7, "f.txt", 0x80000000, 1, 3, 0x80), 9u);
    const auto r = lastRequestBeforeReply();
    EXPECT_EQ(GetU32(&r.header[4]), 35u);
    EXPECT_EQ(testing::FieldTags(r.view()), (Tags{1010, 1000, 1001, 1013, 1002, 1014, 0}));
    EXPECT_EQ(testing::FieldU32(r.view(), 1001), 0x80000000u);
    EXPECT_EQ(testing::FieldU32(r.view(), 1002), 3u);
    // The 28 covers the 16-byte header and 12-byte end field, the 60 five number fields of 12
    // each, and the 14 the path: 8 for tag and length, 6 for "f.txt" with its terminator.
    EXPECT_EQ(r.record.size(), 28u + 60u + 14u);
}

TEST_F(FileRequests, HandleRequestsSendTheirCodeAndFieldsAndReturnTheResult)
{
    replyResult(0xFFFFFFFF);
    // This result equals the call's failure value, so only the request code checked next shows
    // that an exchange took place.
    EXPECT_EQ(VemoClientIOGetFileSize(4), 0xFFFFFFFFu);
    EXPECT_EQ(GetU32(&lastRequestBeforeReply().header[4]), 40u);

    replyResult(100);
    EXPECT_EQ(VemoClientIOSetFilePointer(4, -1, 1), 100u);
    const auto r = lastRequestBeforeReply();
    EXPECT_EQ(GetU32(&r.header[4]), 25u);
    EXPECT_EQ(testing::FieldTags(r.view()), (Tags{1003, 1007, 1008, 0}));
    EXPECT_EQ(testing::FieldU32(r.view(), 1007), 0xFFFFFFFFu);

    replyResult(1);
    EXPECT_EQ(VemoClientIOCloseHandle(4), 1u);
    EXPECT_EQ(GetU32(&lastRequestBeforeReply().header[4]), 34u);
}

TEST_F(FileRequests, ReadCopiesNoMoreThanAsked)
{
    struct Case {
        const char* name;
        bool withResult;
        std::uint32_t result;
        int dataLength;  // -1: no field 2
        std::uint32_t asked;
        std::uint32_t expected;
        std::uint32_t expectedRead;  // 99: untouched
    };
    const Case cases[] = {
        {"ten bytes", true, 1, 10, 16, 1, 10},   {"empty data", true, 1, 0, 16, 1, 0},
        {"result zero", true, 0, 10, 16, 0, 99}, {"no data field", true, 1, -1, 16, 0, 99},
        {"no result", false, 0, 10, 16, 0, 99},  {"more than asked", true, 7, 12, 4, 7, 4},
    };
    // In the last case 12 bytes arrive for 4 asked: the count becomes 4, while the service's 7 is
    // returned unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply([&](RecordBuilder* b) {
            if (c.withResult) AddU32Field(b, 1, c.result);
            if (c.dataLength >= 0) AddField(b, 2, "abcdefghijklmnop", static_cast<std::uint32_t>(c.dataLength));
        });
        // The array is longer than the largest amount asked, 16, so a copy running past it would
        // overwrite filler.
        std::array<char, 20> buffer;
        buffer.fill('#');
        std::uint32_t read = 99;
        EXPECT_EQ(VemoClientIOReadFile(3, buffer.data(), c.asked, &read), c.expected);
        EXPECT_EQ(read, c.expectedRead);
        // A count still at 99 means nothing was delivered, so the whole buffer must hold filler.
        const std::uint32_t copied = read == 99 ? 0 : read;
        EXPECT_EQ(std::string(buffer.data(), copied), std::string("abcdefghijklmnop", copied));
        for (std::size_t i = copied; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << i;
    }
    const auto r = lastRequestBeforeReply();
    EXPECT_EQ(GetU32(&r.header[4]), 33u);
    EXPECT_EQ(testing::FieldTags(r.view()), (Tags{1003, 1004, 0}));
    // A null count place is allowed; a null buffer with data is refused.
    reply([](RecordBuilder* b) {
        AddU32Field(b, 1, 1);
        AddField(b, 2, "xy", 2);
    });
    char two[2];
    EXPECT_EQ(VemoClientIOReadFile(3, two, 2, nullptr), 1u);
    reply([](RecordBuilder* b) {
        AddU32Field(b, 1, 1);
        AddField(b, 2, "xy", 2);
    });
    EXPECT_EQ(VemoClientIOReadFile(3, nullptr, 2, nullptr), 0u);
}

TEST_F(FileRequests, WriteSendsTheBytesAndReadsTheCount)
{
    reply([](RecordBuilder* b) {
        AddU32Field(b, 1, 0);
        AddU32Field(b, 1012, 3);
    });
    std::uint32_t written = 99;
    EXPECT_EQ(VemoClientIOWriteFile(3, "hello", 5, &written), 0u);
    // The count is stored even with result 0, unlike a read, where a zero result leaves it alone.
    EXPECT_EQ(written, 3u);
    auto r = lastRequestBeforeReply();
    EXPECT_EQ(GetU32(&r.header[4]), 32u);
    EXPECT_EQ(testing::FieldTags(r.view()), (Tags{1003, 1011, 2, 0}));
    EXPECT_EQ(testing::FieldU32(r.view(), 1011), 5u);
    EXPECT_EQ(testing::FieldText(r.view(), 2), "hello");
    EXPECT_EQ(r.record.size(), 5u + 60u);

    reply([](RecordBuilder* b) { AddU32Field(b, 1012, 3); });
    written = 99;
    EXPECT_EQ(VemoClientIOWriteFile(3, "hello", 5, &written), 0u);
    // Without field 1 the reply's count is ignored, although field 1012 is present.
    EXPECT_EQ(written, 99u);

    reply([](RecordBuilder* b) { AddU32Field(b, 1, 1); });
    EXPECT_EQ(VemoClientIOWriteFile(3, nullptr, 5, nullptr), 1u);
    // Null data drops field 2, but the request still goes out with its length field.
    EXPECT_EQ(testing::FieldTags(lastRequestBeforeReply().view()), (Tags{1003, 1011, 0}));
}

}  // namespace
}  // namespace vemo
