// The header-only reader a component uses on its callbacks' data: what it
// finds in sound records, and that damaged ones make it find nothing rather
// than read past their total size.
#include "vemo_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the low byte first whatever the host's own order, so 0x00010005 becomes 05 00 01 00.
void PutWord(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Builds a record field by field, the way the service's side does.
class Record {
public:
    // The header is four words, 16 bytes. The third, at offset 8, is the total size and stays zero
    // until finish() fills it in, so the first field starts at offset 16.
    explicit Record(std::uint32_t code)
    {
        PutWord(bytes_, code), PutWord(bytes_, 0), PutWord(bytes_, 0), PutWord(bytes_, 0);
    }
    // A field is its tag, its length and then the data, with no padding. Three bytes of data make
    // a field of 11 bytes, and whatever follows it lies unaligned.
    Record& raw(std::uint32_t tag, const Bytes& data)
    {
        PutWord(bytes_, tag);
        PutWord(bytes_, static_cast<std::uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    // The terminating NUL is part of the data and of the length: "ok" is stored as three bytes.
    Record& text(std::uint32_t tag, const std::string& t)
    {
        Bytes data(t.begin(), t.end());
        data.push_back(0);
        return raw(tag, data);
    }
    Record& word(std::uint32_t tag, std::uint32_t v)
    {
        Bytes data;
        PutWord(data, v);
        return raw(tag, data);
    }
    // The end field goes in before the size is taken, so its 12 bytes count and a record without
    // other fields has 16 + 12 = 28. Call it once per record: a second call would append another
    // end field.
    Bytes finish()
    {
        word(0, 0);
        const auto size = static_cast<std::uint32_t>(bytes_.size());
        for (int i = 0; i < 4; ++i) bytes_[8 + i] = static_cast<unsigned char>(size >> (8 * i));
        return bytes_;
    }

private:
    Bytes bytes_;
};

// Changes only the size the record claims, not the bytes it has, so a test can make the two
// disagree or bring them back in line after a resize.
void SetTotalSize(Bytes& b, std::uint32_t size)
{
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<unsigned char>(size >> (8 * i));
}

// Three levels deep: the attach record holds a list in field 1004, the list holds one field 1001
// per alert, and each alert is a record again. Tag 1001 means an entry in the list but the id
// inside an alert, so a tag has a meaning only at its own level.
Bytes AttachRecord()
{
    Bytes list = Record(0)
                     .raw(1001, Record(0).word(1001, 0x00010005).word(1002, 1).text(1003, "Threat found").finish())
                     .raw(1001, Record(0).word(1001, 6).word(1002, 0).text(1003, "Verbose trace").finish())
                     .finish();
    return Record(0xFF220001).text(1003, "nightly-scan").raw(1004, list).finish();
}

TEST(VemoRecord, ReadsTheAttachRecordAndItsAlertList)
{
    const Bytes attach = AttachRecord();
    EXPECT_EQ(vemo_record_code(attach.data()), 0xFF220001u);
    EXPECT_EQ(vemo_record_size(attach.data()), attach.size());
    char task[256];
    ASSERT_TRUE(vemo_record_get_text(attach.data(), VEMO_TAG_ATTACH_TASK_NAME, task, sizeof task));
    EXPECT_STREQ(task, "nightly-scan");

    VemoRecordField list, entry;
    ASSERT_TRUE(vemo_record_find(attach.data(), VEMO_TAG_ATTACH_ALERT_LIST, &list));
    const void* alerts = vemo_record_nested(&list);
    ASSERT_NE(alerts, nullptr);
    std::vector<std::string> seen;
    // The search resumes from the field left in entry, so the body must not change entry before
    // the next step.
    for (int more = vemo_record_find(alerts, VEMO_TAG_ALERT_LIST_ENTRY, &entry); more;
         more = vemo_record_find_next(alerts, VEMO_TAG_ALERT_LIST_ENTRY, &entry)) {
        const void* alert = vemo_record_nested(&entry);
        // Neither alert stores a 9, so the 0 expected for the second one can only come from the
        // record.
        std::uint32_t id = 0, enabled = 9;
        char name[512];
        ASSERT_TRUE(vemo_record_get_u32(alert, VEMO_TAG_ALERT_ID, &id));
        ASSERT_TRUE(vemo_record_get_u32(alert, VEMO_TAG_ALERT_ENABLED, &enabled));
        ASSERT_TRUE(vemo_record_get_text(alert, VEMO_TAG_ALERT_NAME, name, sizeof name));
        seen.push_back(std::to_string(id) + ":" + std::to_string(enabled) + ":" + name);
    }
    // The id 0x00010005 is 65536 + 5 = 65541, which shows that the upper half of the word is kept.
    EXPECT_EQ(seen, (std::vector<std::string>{"65541:1:Threat found", "6:0:Verbose trace"}));
    // The entries' own fields are not top-level fields of the attach record.
    std::uint32_t id = 0;
    EXPECT_FALSE(vemo_record_get_u32(attach.data(), VEMO_TAG_ALERT_ENABLED, &id));
}

TEST(VemoRecord, TextIsCutToTheBufferAndTheFieldAndAlwaysTerminated)
{
    const Bytes record =
        Record(0xFF220003).text(1001, "rescan /home").raw(1002, {'a', 'b', 'c'}).raw(1003, {}).finish();
    // Seven bytes hold six characters and the NUL, so "rescan /home" is cut right after "rescan".
    char small[7];
    ASSERT_TRUE(vemo_record_get_text(record.data(), 1001, small, sizeof small));
    EXPECT_STREQ(small, "rescan");
    char text[16];
    ASSERT_TRUE(vemo_record_get_text(record.data(), 1002, text, sizeof text));  // no NUL in the data
    EXPECT_STREQ(text, "abc");
    ASSERT_TRUE(vemo_record_get_text(record.data(), 1003, text, sizeof text));
    EXPECT_STREQ(text, "");
    // A marker: neither a missing tag nor a buffer of size zero may write to the buffer.
    std::strcpy(text, "kept");
    EXPECT_FALSE(vemo_record_get_text(record.data(), 1009, text, sizeof text));
    EXPECT_FALSE(vemo_record_get_text(record.data(), 1001, text, 0));
    EXPECT_STREQ(text, "kept");

    std::uint32_t length = 77;
    const void* bytes = vemo_record_get_bytes(record.data(), 1002, &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
    // A word needs four bytes; a short field leaves the value alone.
    std::uint32_t value = 42;
    EXPECT_FALSE(vemo_record_get_u32(record.data(), 1002, &value));
    EXPECT_EQ(value, 42u);
}

TEST(VemoRecord, DamagedRecordsFindNothingBeyondTheirSize)
{
    // Each record lies in a block of exactly its total size, so a read past
    // it is a read past the block (the sanitizer builds see it).
    struct Case {
        const char* name;
        Bytes bytes;
        bool findsText;  // field 1001 "ok" is still found
        bool findsWord;  // field 1002 is whole
    };
    Bytes lying = Record(1).text(1001, "ok").raw(1002, {1, 2, 3, 4}).finish();
    // Counted from the end: 12 bytes of end field, 12 of field 1002, then 4 past its tag to the
    // low byte of its length. In this 51-byte record that is byte 31, and the length goes from 4
    // to 240.
    lying[lying.size() - 12 - 12 + 4] = 0xF0;  // field 1002 claims far more than is left
    Bytes noEnd = Record(1).text(1001, "ok").word(1002, 5).finish();
    // Takes off exactly the end field. The record now stops right behind field 1002, which must
    // still be found: the total size alone may end the walk.
    noEnd.resize(noEnd.size() - 12);
    SetTotalSize(noEnd, static_cast<std::uint32_t>(noEnd.size()));
    Bytes cut = Record(1).text(1001, "ok").finish();
    // The first 27 bytes hold the header and the whole of field 1001, yet nothing may be found,
    // because a total size below 28 makes no record.
    cut.resize(27);
    SetTotalSize(cut, 27);
    // Fields without data still take 8 bytes each, and the walk has to step over them to reach the
    // text.
    Bytes zeroLength = Record(1).raw(7, {}).raw(7, {}).text(1001, "ok").finish();
    Bytes headerOnly = Record(1).text(1001, "ok").finish();
    headerOnly.resize(16 + 8 + 1);  // the field's header fits, its data do not
    SetTotalSize(headerOnly, static_cast<std::uint32_t>(headerOnly.size()));
    Bytes wrapping = Record(1).text(1001, "ok").word(1002, 0).finish();
    // Field 1002 starts at 16 + 8 + 3 = 27, so its length is in bytes 31 to 34 and its data start
    // at 35. In 32 bits 35 + 0xFFFFFFF9 gives 28, which would seem to lie inside the record; the
    // length has to be compared with the bytes left instead.
    wrapping[16 + 8 + 3 + 4] = 0xF9, wrapping[16 + 8 + 3 + 5] = 0xFF, wrapping[16 + 8 + 3 + 6] = 0xFF,
                          wrapping[16 + 8 + 3 + 7] = 0xFF;  // 0xFFFFFFF9: wraps a sum of offset and length
    const Case cases[] = {
        {"length past the end", lying, true, false},
        {"no end field", noEnd, true, true},
        {"total size 27", cut, false, false},
        {"zero-length fields", zeroLength, true, false},
        {"field header without its data", headerOnly, false, false},
        {"length that wraps", wrapping, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A vector made smaller by resize keeps its old capacity, and a read past its end could go
        // unnoticed there. The copy has no such spare room.
        const auto block = std::make_unique<unsigned char[]>(c.bytes.size());
        std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
        char text[8] = "";
        EXPECT_EQ(vemo_record_get_text(block.get(), 1001, text, sizeof text) != 0, c.findsText);
        if (c.findsText) {
            EXPECT_STREQ(text, "ok");
        }
        std::uint32_t value = 0;
        EXPECT_EQ(vemo_record_get_u32(block.get(), 1002, &value) != 0, c.findsWord) << value;
        VemoRecordField field;
        int walked = 0;
        // The limit of 10 ends the test with a wrong count, instead of a hang, should the search
        // stop moving forward on empty fields.
        for (int more = vemo_record_find(block.get(), 7, &field); more && walked < 10;
             more = vemo_record_find_next(block.get(), 7, &field))
            ++walked;
        EXPECT_EQ(walked, std::string(c.name) == "zero-length fields" ? 2 : 0);
        // No case holds this tag, so the search has to pass over every field it can reach and
        // meets the damage even where the earlier look-ups stopped before it.
        EXPECT_FALSE(vemo_record_find(block.get(), 0x7FFFFFFF, &field));
    }
}

TEST(VemoRecord, NestedRecordMustFitItsField)
{
    // The inner record has 16 + 12 + 12 = 40 bytes, so the altered copy claims 140 inside a field
    // of 40.
    Bytes inner = Record(0).word(1001, 5).finish();
    Bytes big = inner;
    SetTotalSize(big, static_cast<std::uint32_t>(inner.size() + 100));  // larger than its field
    const struct {
        const char* name;
        Bytes data;
        bool readable;
    } cases[] = {
        {"whole", inner, true},
        {"larger than its field", big, false},
        {"shorter than a record", Bytes(20, 0), false},
        {"inner size below 28", Bytes(28, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes outer = Record(1).raw(1004, c.data).finish();
        VemoRecordField field;
        // The outer record is sound in every case, so the field itself is found and only the step
        // into it may be refused.
        ASSERT_TRUE(vemo_record_find(outer.data(), 1004, &field));
        EXPECT_EQ(vemo_record_nested(&field) != nullptr, c.readable);
    }
    EXPECT_EQ(vemo_record_nested(nullptr), nullptr);
}

TEST(VemoRecord, NullAndEndField)
{
    VemoRecordField field;
    EXPECT_EQ(vemo_record_size(nullptr), 0u);
    EXPECT_FALSE(vemo_record_find(nullptr, 0, &field));
    const Bytes empty = Record(0xFF220002).finish();
    // The end field can be looked up like any other: it comes straight after the 16-byte header
    // and carries one word. Nothing follows it, so the search for a second one fails.
    ASSERT_TRUE(vemo_record_find(empty.data(), VEMO_TAG_END, &field));
    EXPECT_EQ(field.offset, 16u);
    EXPECT_EQ(field.length, 4u);
    EXPECT_FALSE(vemo_record_find_next(empty.data(), VEMO_TAG_END, &field));
    EXPECT_FALSE(vemo_record_find(empty.data(), 1001, &field));
}

}  // namespace
