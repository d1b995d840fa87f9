#include "transport/record_builder.h"
#include "transport/record_fields.h"
#include "transport/record_reader.h"
#include "transport/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace vemo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Finishes the builder and moves the record into a vector, so that tests need not free it. The
// builder must not be used afterwards. A refused record comes back as an empty vector.
Bytes Finish(RecordBuilder* builder)
{
    std::uint8_t* record = FinishRecord(builder);
    if (record == nullptr) return {};
    Bytes out(record, record + RecordTotalSize(record));
    std::free(record);
    return out;
}

// The view points into the vector, which has to outlive it and the fields found through it.
RecordView View(const Bytes& bytes) { return ViewRecord(bytes.data(), bytes.size()); }

TEST(RecordBuilder, WorkedExampleBytes)
{
    RecordBuilder* b = CreateRecord(0xFF220005, 0, 12);
    AddU32Field(b, 1001, 3);
    // Little-endian words: the id, the second argument, the total size 0x28 = 40 and a field count
    // of 2, which includes the end field. Then tag 1001 (0x3E9), length 4, value 3, and last the
    // end field with tag 0, length 4, value 0.
    const Bytes expected = {0x05, 0x00, 0x22, 0xFF, 0,    0, 0, 0, 0x28, 0, 0, 0, 0x02, 0, 0, 0, 0xE9, 0x03, 0, 0,
                            0x04, 0,    0,    0,    0x03, 0, 0, 0, 0,    0, 0, 0, 0x04, 0, 0, 0, 0,    0,    0, 0};
    EXPECT_EQ(Finish(b), expected);
}

TEST(RecordBuilder, EmptyRecordIsHeaderAndEndField)
{
    const Bytes r = Finish(CreateRecord(7, 9, 0));
    ASSERT_EQ(r.size(), 28u);
    EXPECT_EQ(GetU32(&r[4]), 9u);
    EXPECT_EQ(GetU32(&r[12]), 1u);
    EXPECT_FALSE(FindField(View(r), 1001));
    // The end field can be found like any other, by tag 0. In an empty record it starts right
    // after the header.
    Field end = FindField(View(r), 0);
    ASSERT_TRUE(end);
    EXPECT_EQ(end.address(), r.data() + 16);
}

TEST(RecordBuilder, StringFieldsCarryTheirNul)
{
    // Tag and length take 8 bytes, then come the text and its NUL: 8 + 3 + 1 = 12, and 9 for an
    // empty text. A null text adds no field and so needs no room.
    EXPECT_EQ(StringFieldSize("abc"), 12u);
    EXPECT_EQ(StringFieldSize(""), 9u);
    EXPECT_EQ(StringFieldSize(nullptr), 0u);

    RecordBuilder* b = CreateRecord(1, 0, StringFieldSize("abc"));
    AddStringField(b, 1001, "abc");
    AddStringField(b, 1002, nullptr);
    AddField(b, 1003, nullptr, 4);
    const Bytes r = Finish(b);
    Field f = FindField(View(r), 1001);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.length(), 4u);
    EXPECT_EQ(f.data()[3], 0);
    EXPECT_FALSE(FindField(View(r), 1002));
    EXPECT_FALSE(FindField(View(r), 1003));
    EXPECT_EQ(GetU32(&r[12]), 2u);
}

TEST(RecordBuilder, ExactHintLeavesFourSpareBytes)
{
    RecordBuilder* b = CreateRecord(1, 0, 12 + 12);
    AddU32Field(b, 1, 1);
    AddU32Field(b, 2, 2);
    // Both fields have used up the hint. What is left is the 12 bytes of the end field and four
    // more, which do not count towards the finished record's 52.
    EXPECT_EQ(b->capacity - b->cursor, 12u + 4u);
    EXPECT_EQ(Finish(b).size(), 28u + 24u);
}

TEST(RecordBuilder, GrowingBufferIsExactAfterEachField)
{
    RecordBuilder* b = CreateRecord(1, 0, 0);
    // A hint of 0 selects a buffer that grows with each field: 16 + 12 = 28, then 14 more for
    // hello with its NUL. The end field gets its room only when the record is finished, which
    // makes 54.
    EXPECT_EQ(b->growable, 1u);
    AddU32Field(b, 1, 1);
    EXPECT_EQ(b->capacity, 16u + 12u);
    AddStringField(b, 2, "hello");
    EXPECT_EQ(b->capacity, 16u + 12u + 14u);
    const Bytes r = Finish(b);
    EXPECT_EQ(r.size(), 28u + 26u);
}

// A record that lost a field is never handed out, whatever follows the loss.
TEST(RecordBuilder, RefusedFieldFailsTheWholeRecord)
{
    const Bytes big(100, 0xAB);
    struct Case {
        const char* name;
        std::uint32_t hint;
        std::function<void(RecordBuilder*)> add;
    };
    // The hint is a firm limit, even where the buffer has bytes left for the end field. In the
    // first case 16 bytes remain after the first field, yet the second, of 12, is refused. A
    // refusal also sticks: in the second case the small field alone would fit into 24, but it
    // comes after one of 108.
    const Case cases[] = {
        {"second field past the hint", 12,
         [](RecordBuilder* b) {
             AddU32Field(b, 1, 1);
             AddU32Field(b, 2, 2);
         }},
        {"a small field after a refused one", 24,
         [&](RecordBuilder* b) {
             AddField(b, 3, big.data(), static_cast<std::uint32_t>(big.size()));
             EXPECT_FALSE(AddU32Field(b, 1, 1));
         }},
        {"text one byte past the hint", StringFieldSize("abc") - 1,
         [](RecordBuilder* b) { AddStringField(b, 1, "abc"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordBuilder* b = CreateRecord(1, 0, c.hint);
        ASSERT_NE(b, nullptr);
        c.add(b);
        EXPECT_EQ(FinishRecord(b), nullptr);
    }
    // A null text or address is no refusal: the record comes out without it.
    RecordBuilder* b = CreateRecord(1, 0, 12);
    AddStringField(b, 2, nullptr);
    AddField(b, 3, nullptr, 4);
    AddU32Field(b, 1, 1);
    EXPECT_EQ(Finish(b).size(), 40u);
}

TEST(RecordFields, SizeIsTheExactHint)
{
    const std::uint8_t raw[3] = {1, 2, 3};
    RecordFields fields;
    // Tags 3 and 5 have a null address and add nothing. Tag 6 has an address but no data and still
    // becomes a field of 8 bytes, so the sum is 12 + 12 + 11 + 8 = 43.
    fields.u32(1, 7).text(2, "abc").text(3, nullptr).bytes(4, raw, 3).bytes(5, nullptr, 9).bytes(6, raw, 0);
    EXPECT_EQ(fields.size(), 12u + 12u + 11u + 8u);

    const BlockPtr exact = BuildRecord(9, fields);
    ASSERT_TRUE(exact);
    const RecordView view = ViewRecord(exact.get(), RecordTotalSize(exact.get()));
    EXPECT_EQ(view.size, 28u + fields.size());
    EXPECT_TRUE(FindField(view, 6));
    EXPECT_FALSE(FindField(view, 3));
    EXPECT_FALSE(FindField(view, 5));

    // The third argument replaces the computed hint; one byte too few is enough to lose the
    // record.
    EXPECT_FALSE(BuildRecord(9, fields, static_cast<std::uint32_t>(fields.size()) - 1));
    EXPECT_TRUE(BuildRecord(9, fields, 0));  // a growing buffer takes them all
}

TEST(RecordFields, MoreFieldsThanTheListHoldsGiveNoRecord)
{
    RecordFields fields;
    for (std::uint32_t tag = 1; tag <= 8; ++tag) fields.u32(tag, tag);
    EXPECT_TRUE(BuildRecord(1, fields));
    // The list holds eight fields. The ninth must not be dropped silently, so it spoils the list
    // for good, and even a growing buffer gives no record.
    fields.u32(9, 9);
    EXPECT_FALSE(BuildRecord(1, fields));
    EXPECT_FALSE(BuildRecord(1, fields, 0));
}

TEST(RecordFields, SizePastFourGigabytesGivesNoRecordAndReadsNothing)
{
    // The address is never read: the size alone rules the record out.
    const auto* nowhere = reinterpret_cast<const std::uint8_t*>(16);
    RecordFields fields;
    fields.u32(1, 1).bytes(2, nowhere, 0xFFFFFFFF);
    // The sum is 12 + 8 + 4294967295 = 4294967315. Kept in 32 bits it would wrap to 19 and pass
    // for a small record.
    EXPECT_GT(fields.size(), 0xFFFFFFFFu);
    EXPECT_FALSE(BuildRecord(1, fields));
}

TEST(RecordBuilder, NullBuilderIsHarmless)
{
    AddU32Field(nullptr, 1, 1);
    AddStringField(nullptr, 1, "x");
    EXPECT_EQ(FinishRecord(nullptr), nullptr);
}

TEST(RecordReader, SameTagTwice)
{
    RecordBuilder* b = CreateRecord(1, 0, 36);
    AddU32Field(b, 5, 10);
    AddU32Field(b, 6, 11);
    AddU32Field(b, 5, 12);
    const Bytes r = Finish(b);
    Field first = FindField(View(r), 5);
    std::uint32_t v = 0;
    ASSERT_TRUE(ReadFieldU32(first, v));
    EXPECT_EQ(v, 10u);
    // The search goes on behind the given field, so the first match is not returned again.
    Field second = FindNextField(first, 5);
    ASSERT_TRUE(ReadFieldU32(second, v));
    EXPECT_EQ(v, 12u);
    EXPECT_FALSE(FindNextField(second, 5));
    // Nothing follows the end field, and an empty field has no record to go on in.
    EXPECT_FALSE(FindNextField(FindField(View(r), 0), 5));
    EXPECT_FALSE(FindNextField(Field(), 5));
}

TEST(RecordReader, NestedRecordIsBoundedByItsField)
{
    RecordBuilder* inner = CreateRecord(2, 0, 12);
    AddU32Field(inner, 1001, 77);
    const Bytes in = Finish(inner);

    RecordBuilder* outer = CreateRecord(1, 0, 8 + static_cast<std::uint32_t>(in.size()) + 12);
    // The nested record comes first and holds tag 1001 too, with 77. A search that stepped into it
    // would return that instead of the outer 5.
    AddField(outer, 1004, in.data(), static_cast<std::uint32_t>(in.size()));
    AddU32Field(outer, 1001, 5);
    const Bytes r = Finish(outer);

    // The outer search skips the nested record whole.
    std::uint32_t v = 0;
    ASSERT_TRUE(ReadFieldU32(FindField(View(r), 1001), v));
    EXPECT_EQ(v, 5u);
    RecordView nested = NestedRecord(FindField(View(r), 1004));
    ASSERT_TRUE(ReadFieldU32(FindField(nested, 1001), v));
    EXPECT_EQ(v, 77u);
}

// Records that lie about their sizes: the readers find nothing past the
// bytes at hand and every walk ends.
TEST(RecordReader, HostileRecordsYieldNoFieldOutsideTheBlock)
{
    // Grows the block as needed, so the highest offset written decides how many bytes a case has.
    auto put = [](Bytes& r, std::size_t at, std::uint32_t v) {
        if (r.size() < at + 4) r.resize(at + 4, 0);
        PutU32(&r[at], v);
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t available;
        std::uint32_t tag;
        bool found;
    };
    std::vector<Case> cases;
    // A header in which only the total size is set; id and field count stay 0.
    auto base = [&](std::uint32_t total) {
        Bytes r(16, 0);
        put(r, 8, total);
        return r;
    };
    {
        Bytes r = base(27);
        put(r, 16, 1001);
        put(r, 20, 0);
        cases.push_back({"total under 28", r, r.size(), 1001, false});
    }
    {
        Bytes r = base(40);
        put(r, 16, 1001);
        put(r, 20, 4);
        put(r, 24, 3);
        // The field is intact in the vector, but only 20 bytes are declared available, so it must
        // not be found.
        cases.push_back({"block shorter than header", r, 20, 1001, false});
    }
    {
        Bytes r = base(1000);  // total larger than the block
        put(r, 16, 5);
        put(r, 20, 4);
        put(r, 24, 1);
        put(r, 28, 1001);
        // Added in 32 bits, 28 + 8 + 0xFFFFFFF0 wraps to 20, which would look like an end inside
        // the block.
        put(r, 32, 0xFFFFFFF0);  // length past the end
        cases.push_back({"length past end", r, r.size(), 1001, false});
        cases.push_back({"field before the liar is found", r, r.size(), 5, true});
    }
    {
        Bytes r = base(64);  // no end field, zero lengths
        // Six fields of 8 bytes fill the block to its last byte. The walk has to move on by 8 even
        // though the length is 0, and to stop at 64 without an end field.
        for (std::size_t at = 16; at + 8 <= 64; at += 8) {
            put(r, at, 9);
            put(r, at + 4, 0);
        }
        cases.push_back({"zero lengths and no end field", r, r.size(), 1001, false});
    }
    {
        Bytes r = base(30);  // data of a field cut by total size
        put(r, 16, 1001);
        // The data would run from 24 to 32. The block has 40 bytes, but the record ends at 30, and
        // the smaller bound counts.
        put(r, 20, 8);
        put(r, 24, 1);
        put(r, 36, 0);
        cases.push_back({"field cut by total size", r, r.size(), 1001, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordView view = ViewRecord(c.bytes.data(), c.available);
        Field f = FindField(view, c.tag);
        EXPECT_EQ(static_cast<bool>(f), c.found);
        if (f) {
            EXPECT_LE(f.data() + f.length(), c.bytes.data() + c.available);
            // This loop ends only if each step moves forward, so a reader that stood still would
            // hang the test.
            for (Field n = FindNextField(f, 1001); n; n = FindNextField(n, 1001))
                EXPECT_LE(n.data() + n.length(), c.bytes.data() + c.available);
        }
    }
}

TEST(RecordReader, NestedRecordCannotReachPastItsField)
{
    // The nested record claims 1000 bytes; only its field's 28 may be read.
    Bytes inner(28, 0);
    PutU32(&inner[8], 1000);
    PutU32(&inner[16], 1001);
    // The field's data would end at 24 + 100 = 124, inside the claimed 1000 but far outside the 28
    // bytes that the outer field holds.
    PutU32(&inner[20], 100);
    RecordBuilder* outer = CreateRecord(1, 0, 36 + 12);
    AddField(outer, 1004, inner.data(), 28);
    AddU32Field(outer, 1001, 5);
    const Bytes r = Finish(outer);
    EXPECT_FALSE(FindField(NestedRecord(FindField(View(r), 1004)), 1001));
}

TEST(RecordReader, TextCopiesStayInsideFieldAndDestination)
{
    RecordBuilder* b = CreateRecord(1, 0, 0);
    AddStringField(b, 1, "abcdef");
    AddField(b, 2, "xyz", 3);  // no NUL inside the field
    const Bytes r = Finish(b);
    char small[4];
    // Four bytes hold three characters and the NUL. The result counts the characters without it.
    EXPECT_EQ(CopyFieldText(FindField(View(r), 1), small, sizeof small), 3u);
    EXPECT_STREQ(small, "abc");
    char big[16];
    // The field for this copy has no NUL of its own, so only a terminator written by the copy can
    // end the text before the filling.
    std::memset(big, 'Q', sizeof big);
    EXPECT_EQ(CopyFieldText(FindField(View(r), 2), big, sizeof big), 3u);
    EXPECT_STREQ(big, "xyz");
    EXPECT_EQ(CopyFieldText(Field(), big, sizeof big), 0u);
    EXPECT_STREQ(big, "");
}

TEST(RecordReader, ShortValueFieldIsNoValue)
{
    RecordBuilder* b = CreateRecord(1, 0, 0);
    AddField(b, 1, "ab", 2);
    const Bytes r = Finish(b);
    std::uint32_t v = 99;
    EXPECT_FALSE(ReadFieldU32(FindField(View(r), 1), v));
    // A failed read leaves the variable as it was, so a caller can set a default beforehand.
    EXPECT_EQ(v, 99u);
}

TEST(RecordReader, BoundTotalSizeKeepsCallbackReadersInsideTheBlock)
{
    // What arrived, and the total size a reader that knows nothing else then sees.
    struct Case {
        const char* name;
        Bytes block;
        std::uint32_t totalSize;
    };
    Bytes whole(40, 0), lying(40, 0), smaller(40, 0);
    PutU32(whole.data() + 8, 40);
    PutU32(lying.data() + 8, 0xFFFFFFF0u);
    PutU32(smaller.data() + 8, 30);
    // The block ends inside the total size word, at offset 8. Continued with zeros the word reads
    // 255, which is then cut to the 9 bytes that arrived. A single byte does not reach that word
    // at all, so there it reads 0 and stays 0.
    Bytes shortBlock = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
    const Case cases[] = {
        {"sound", whole, 40},         {"claims more", lying, 40},
        {"claims less", smaller, 30}, {"shorter than a header", shortBlock, 9},
        {"one byte", {0xFF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRecord record;
        // Allocated at its exact size, so a sanitizer would notice if a short block were written
        // beyond its end without being enlarged first.
        record.block.reset(static_cast<std::uint8_t*>(std::malloc(c.block.size())));
        std::memcpy(record.block.get(), c.block.data(), c.block.size());
        record.size = static_cast<std::uint32_t>(c.block.size());
        ASSERT_TRUE(BoundTotalSize(record));
        // The recorded size stays what arrived, even if the block had to grow to hold the whole
        // total size word.
        EXPECT_EQ(record.size, c.block.size());
        EXPECT_EQ(GetU32(record.block.get() + kRecordTotalSizeOffset), c.totalSize);
        EXPECT_EQ(std::memcmp(record.block.get(), c.block.data(), std::min<std::size_t>(c.block.size(), 8)), 0);
    }
    // An empty record is no error and stays empty.
    OwnedRecord none;
    EXPECT_TRUE(BoundTotalSize(none));
    EXPECT_FALSE(none);
}

}  // namespace
// Bytes from memory that cannot be trusted go through the caller's copy; a
// copy that fails refuses the field, and so the record.
TEST(RecordFields, CopiedBytesLandOnceOrRefuseTheRecord)
{
    const std::uint8_t data[5] = {1, 2, 3, 4, 5};
    const FieldCopy plain = [](void* to, const void* from, std::size_t size) {
        std::memcpy(to, from, size);
        return true;
    };
    const FieldCopy faulting = [](void*, const void*, std::size_t) { return false; };

    const BlockPtr built = BuildRecord(0x42, RecordFields().u32(1000, 7).copiedBytes(1002, data, 5, plain));
    ASSERT_TRUE(built);
    const Field field = FindField(ViewRecord(built.get(), RecordTotalSize(built.get())), 1002);
    ASSERT_TRUE(field);
    ASSERT_EQ(field.length(), 5u);
    EXPECT_EQ(std::memcmp(field.data(), data, 5), 0);

    EXPECT_FALSE(BuildRecord(0x42, RecordFields().u32(1000, 7).copiedBytes(1002, data, 5, faulting)));
}

}  // namespace vemo
