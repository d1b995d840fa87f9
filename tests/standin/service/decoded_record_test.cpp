// The service's record writer and decoder: the writer against the format's
// worked example, the decoder against records that lie about their sizes.
#include "standin/service/decoded_record.h"
#include "standin/service/record_writer.h"

#include "transport/wire.h"

#include <gtest/gtest.h>

namespace vemo::service {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds records with RecordWriter and reads them back with DecodeRecord, first as written and
// then with a single word overwritten or the end cut off. The damaged ones show how far decoding
// gets: fields read before the damage are kept, and nothing past the block or the enclosing field
// is used.
TEST(ServiceRecordWriter, WritesTheWorkedExample)
{
    // Little-endian words: code, second word, total size 0x28 = 40, and field count 2, which
    // includes the end field. Then come tag 0x3E9 = 1001, length 4 and value 3, and last the end
    // field with tag 0, length 4 and a zero word.
    const Bytes expected = {0x05, 0x00, 0x22, 0xFF, 0, 0, 0, 0, 0x28, 0, 0, 0, 0x02, 0, 0, 0, 0xE9, 0x03, 0, 0,
                            0x04, 0,    0,    0,    3, 0, 0, 0, 0,    0, 0, 0, 0x04, 0, 0, 0, 0,    0,    0, 0};
    EXPECT_EQ(RecordWriter(0xFF220005).u32(1001, 3).finish(), expected);
}

TEST(ServiceRecordWriter, RoundTripsEveryKindOfField)
{
    const Bytes nested = RecordWriter(0).text(1003, "inner").finish();
    RecordWriter writer(0xFF220001, 7);
    writer.u32(1001, 0xA1B2C3D4).text(1002, "").raw(1003, nullptr, 0).nested(1004, nested);
    const Bytes record = writer.finish();
    const DecodedRecord decoded = DecodeRecord(record);
    ASSERT_TRUE(decoded.valid);
    EXPECT_TRUE(decoded.endFieldSeen);
    EXPECT_EQ(decoded.code, 0xFF220001u);
    EXPECT_EQ(decoded.secondWord, 7u);
    EXPECT_EQ(decoded.totalSize, record.size());
    // Four fields and the end field, which is counted here but left out of tags().
    EXPECT_EQ(decoded.fieldCount, 5u);
    EXPECT_EQ(decoded.tags(), (std::vector<std::uint32_t>{1001, 1002, 1003, 1004}));
    EXPECT_EQ(decoded.u32(1001), 0xA1B2C3D4u);
    // An empty text still stores its NUL, one byte, while the raw field below holds none and so
    // cannot be read as a number.
    EXPECT_EQ(decoded.raw(1002), Bytes{0});
    EXPECT_EQ(decoded.text(1002), "");
    EXPECT_EQ(decoded.raw(1003), Bytes{});
    EXPECT_EQ(decoded.u32(1003), std::nullopt);
    EXPECT_EQ(decoded.nested(1004)->text(1003), "inner");
    EXPECT_EQ(decoded.find(9999), nullptr);

    // A finished writer starts over with the same code.
    const DecodedRecord again = DecodeRecord(writer.finish());
    EXPECT_EQ(again.code, 0xFF220001u);
    EXPECT_TRUE(again.fields.empty());
}

// A record with one field of tag 1001 holding 4 bytes, as a base to break.
Bytes GoodRecord() { return RecordWriter(0x10).u32(1001, 5).finish(); }

// Works on its own copy, so the caller's record stays whole for the next case. The offset is not
// checked: four bytes must be there.
Bytes WithWord(Bytes bytes, std::size_t offset, std::uint32_t value)
{
    PutU32(bytes.data() + offset, value);
    return bytes;
}

TEST(ServiceRecordDecoding, StaysInsideRecordsThatLie)
{
    const Bytes good = GoodRecord();  // 40 bytes: header, field at 16, end field at 28
    struct Case {
        const char* name;
        Bytes bytes;
        // Depends on the header alone: a record with a broken field stays valid and just yields
        // fewer fields.
        bool valid;
        std::size_t fields;
        bool endFieldSeen;
    };
    // The smallest record is 28 bytes, a header of 16 and an end field of 12, so 27 is refused. A
    // size of 4000 is cut to the 40 bytes given. The field's data starts at 24 with 16 bytes left,
    // so a length of 25 does not fit. 0xFFFFFFF9 added to 24 in 32 bits would wrap to 17 and seem
    // to fit, so a length has to be compared with the bytes left.
    const Case cases[] = {
        {"whole", good, true, 1, true},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 15), false, 0, false},
        {"total size below the smallest record", WithWord(good, 8, 27), false, 0, false},
        {"total size past the block", WithWord(good, 8, 4000), true, 1, true},
        {"block cut inside the end field", Bytes(good.begin(), good.end() - 2), true, 1, false},
        {"field length past the end", WithWord(good, 20, 25), true, 0, false},
        {"field length that wraps", WithWord(good, 20, 0xFFFFFFF9), true, 0, false},
        {"total size cuts the end field", WithWord(good, 8, 30), true, 1, false},
        {"no end field", WithWord(good, 28, 1002), true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedRecord decoded = DecodeRecord(c.bytes);
        EXPECT_EQ(decoded.valid, c.valid);
        EXPECT_EQ(decoded.fields.size(), c.fields);
        EXPECT_EQ(decoded.endFieldSeen, c.endFieldSeen);
    }
    // Offset 36 is the end field's own word, zero in a record as written.
    EXPECT_TRUE(DecodeRecord(WithWord(good, 36, 1)).oddEndField);
    EXPECT_FALSE(DecodeRecord(nullptr, 40).valid);
}

TEST(ServiceRecordDecoding, NestedRecordIsBoundedByItsField)
{
    // The nested record claims 4000 bytes; only its field's bytes are read.
    Bytes inner = RecordWriter(0).text(1003, "name").finish();
    PutU32(inner.data() + 8, 4000);
    const Bytes outer = RecordWriter(0).nested(1004, inner).u32(1005, 9).finish();
    const auto nested = DecodeRecord(outer).nested(1004);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->text(1003), "name");
    EXPECT_TRUE(nested->endFieldSeen);
    EXPECT_FALSE(nested->has(1005));

    // A text without its NUL ends with its field.
    const DecodedRecord unterminated = DecodeRecord(RecordWriter(0).raw(1001, "abc", 3).finish());
    EXPECT_EQ(unterminated.text(1001), "abc");
}

}  // namespace
}  // namespace vemo::service
