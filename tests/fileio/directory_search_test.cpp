#include "fileio/directory_search.h"
#include "vemo_client.h"

#include "tests/support/file_fixture.h"

#include <cstring>
#include <string>

namespace vemo {
namespace {

using testing::Bytes;
using testing::FileRequests;

VemoFindData Marked()
{
    VemoFindData data;
    std::memset(&data, 0x5A, sizeof data);
    return data;
}

// Attributes, sizes and the name are not compared here; the caller checks them itself.
bool UntouchedExceptName(const VemoFindData& d)
{
    const VemoFindData m = Marked();
    return std::memcmp(&d.creationTime, &m.creationTime, 24) == 0 && d.reserved0 == m.reserved0 &&
           d.reserved1 == m.reserved1 && std::memcmp(d.alternateFileName, m.alternateFileName, 14) == 0;
}

// The fields are, in order, the attributes, the high and low halves of the size, and the name.
Bytes FullEntry(const char* name)
{
    return FileRequests::Entry([&](RecordBuilder* b) {
        AddU32Field(b, 1001, 0x10);
        AddU32Field(b, 1002, 0);
        AddU32Field(b, 1003, 512);
        AddStringField(b, 1004, name);
    });
}

TEST_F(FileRequests, FindFirstDeliversHandleAndEntry)
{
    const Bytes entry = FullEntry("logs");
    reply([&](RecordBuilder* b) {
        // Tags count within their own record: 1003 is the search handle here and the low size
        // inside the entry.
        AddU32Field(b, 1003, 7);
        AddField(b, 2, entry.data(), static_cast<std::uint32_t>(entry.size()));
    });
    VemoFindData data = Marked();
    EXPECT_EQ(VemoClientIOFindFirstFile(4, "dir/*", &data), 7u);
    EXPECT_EQ(data.fileAttributes, 0x10u);
    EXPECT_EQ(data.fileSizeHigh, 0u);
    EXPECT_EQ(data.fileSizeLow, 512u);
    EXPECT_STREQ(data.fileName, "logs");
    // "logs" and its NUL fill indexes 0 to 4. Index 5 keeps the mark, so the rest of the buffer is
    // not padded.
    EXPECT_EQ(static_cast<unsigned char>(data.fileName[5]), 0x5A);
    EXPECT_TRUE(UntouchedExceptName(data));
    const auto r = lastRequestBeforeReply();
    // The four bytes at offset 4 of the header hold the command code: 37 for find first, 38 for
    // find next and 39 for find close.
    EXPECT_EQ(GetU32(&r.header[4]), 37u);
    EXPECT_EQ(testing::FieldTags(r.view()), (std::vector<std::uint32_t>{1010, 1000, 0}));
}

// A usable handle, an entry and a structure to fill are all needed. If one is lacking, the result
// is 0 and the structure keeps each of its bytes.
TEST_F(FileRequests, FindFirstFailures)
{
    const Bytes entry = FullEntry("x");
    struct Case {
        const char* name;
        std::function<void(RecordBuilder*)> build;
        bool withData;
    };
    const Case cases[] = {
        {"handle in field 1 only",
         [&](RecordBuilder* b) {
             AddU32Field(b, 1, 7);
             AddField(b, 2, entry.data(), static_cast<std::uint32_t>(entry.size()));
         },
         true},
        {"handle 0",
         [&](RecordBuilder* b) {
             AddU32Field(b, 1003, 0);
             AddField(b, 2, entry.data(), static_cast<std::uint32_t>(entry.size()));
         },
         true},
        {"no entry", [&](RecordBuilder* b) { AddU32Field(b, 1003, 7); }, true},
        {"null structure",
         [&](RecordBuilder* b) {
             AddU32Field(b, 1003, 7);
             AddField(b, 2, entry.data(), static_cast<std::uint32_t>(entry.size()));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.build);
        VemoFindData data = Marked();
        EXPECT_EQ(VemoClientIOFindFirstFile(0, "*", c.withData ? &data : nullptr), 0u);
        const VemoFindData m = Marked();
        EXPECT_EQ(std::memcmp(&data, &m, sizeof data), 0);
    }
}

TEST_F(FileRequests, FindNextReturnsOneNotTheServicesValue)
{
    const Bytes entry = FullEntry("next");
    reply([&](RecordBuilder* b) {
        AddU32Field(b, 1, 5);
        AddField(b, 2, entry.data(), static_cast<std::uint32_t>(entry.size()));
    });
    VemoFindData data = Marked();
    EXPECT_EQ(VemoClientIOFindNextFile(7, &data), 1u);
    EXPECT_STREQ(data.fileName, "next");
    EXPECT_EQ(GetU32(&lastRequestBeforeReply().header[4]), 38u);

    // An entry that has nowhere to go is no entry delivered.
    reply([&](RecordBuilder* b) {
        AddU32Field(b, 1, 5);
        AddField(b, 2, entry.data(), static_cast<std::uint32_t>(entry.size()));
    });
    EXPECT_EQ(VemoClientIOFindNextFile(7, nullptr), 0u);

    reply([&](RecordBuilder* b) {
        AddU32Field(b, 1, 0);
        AddField(b, 2, entry.data(), static_cast<std::uint32_t>(entry.size()));
    });
    data = Marked();
    EXPECT_EQ(VemoClientIOFindNextFile(7, &data), 0u);
    EXPECT_EQ(data.fileAttributes, 0x5A5A5A5Au);

    replyResult(1);
    EXPECT_EQ(VemoClientIOFindClose(7), 1u);
    EXPECT_EQ(GetU32(&lastRequestBeforeReply().header[4]), 39u);
}

TEST(FindData, EntriesHoldOnlyWhatTheyCarry)
{
    struct Case {
        const char* name;
        Bytes entry;
        std::uint32_t attributes;
        std::string fileName;
    };
    const std::string longName(300, 'L');
    const Bytes shortAttributes = FileRequests::Entry([](RecordBuilder* b) { AddField(b, 1001, "ab", 2); });
    Bytes tooShort = FullEntry("x");
    tooShort.resize(20);
    const Case cases[] = {
        {"no name keeps the old name", FileRequests::Entry([](RecordBuilder* b) { AddU32Field(b, 1001, 0x80); }), 0x80,
         std::string(259, 'Z')},
        {"long name is cut", FullEntry(longName.c_str()), 0x10, std::string(259, 'L')},
        {"short attribute field", shortAttributes, 0x5A5A5A5A, std::string(259, 'Z')},
        {"not a record", tooShort, 0x5A5A5A5A, std::string(259, 'Z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the entry leaves out keeps the marks the component's
        // structure had.
        const FindEntry entry = ReadFindEntry(ViewRecord(c.entry.data(), c.entry.size()));
        EXPECT_EQ(entry.attributes.value_or(0x5A5A5A5A), c.attributes);
        EXPECT_EQ(entry.hasName ? std::string(entry.name) : std::string(259, 'Z'), c.fileName);
        if (entry.hasName) {
            EXPECT_EQ(entry.nameLength, c.fileName.size());
        }
    }
}

}  // namespace
}  // namespace vemo
