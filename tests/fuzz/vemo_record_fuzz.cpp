// The components' header-only record reader over arbitrary bytes, held
// against the plain second reading: the same fields at the same places, at
// every nesting level, and no read past the record's total size, which here
// is never beyond the block.
#include "include/vemo_record.h"
#include "tests/fuzz/reference_record.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

void Compare(const unsigned char* data, std::uint32_t size, int depth)
{
    // The reader trusts the record's total size and nothing else: the
    // caller (or the nesting check) has made sure it fits the block.
    const auto expected = vemo::fuzz::ReferenceFields(data, size);
    Check(vemo_record_size(data) == (vemo::fuzz::Word(data + 8) >= 28 ? vemo::fuzz::Word(data + 8) : 0));

    VemoRecordField field;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = expected[i];
        const auto* first = vemo::fuzz::FirstWithTag(expected, e.tag);
        Check(vemo_record_find(data, e.tag, &field) == 1);
        Check(field.offset == first->offset && field.tag == e.tag && field.data == data + first->offset + 8);
        std::size_t next = first - expected.data();
        while (vemo_record_find_next(data, e.tag, &field)) {
            do {
                ++next;
            } while (next < expected.size() && expected[next].tag != e.tag);
            Check(next < expected.size() && field.offset == expected[next].offset);
        }
        for (++next; next < expected.size(); ++next) Check(expected[next].tag != e.tag);

        if (first != &e) continue;
        const unsigned char* bytes = data + e.offset + 8;
        std::uint32_t value = 0xDEADBEEF;
        Check(vemo_record_get_u32(data, e.tag, &value) == (e.length >= 4));
        if (e.length >= 4) Check(value == vemo::fuzz::Word(bytes));
        char text[16];
        Check(vemo_record_get_text(data, e.tag, text, sizeof text) == 1);
        std::size_t want = 0;
        while (want < e.length && want < sizeof text - 1 && bytes[want] != 0) ++want;
        Check(std::strlen(text) == want && std::memcmp(text, bytes, want) == 0);
        std::uint32_t length = 0;
        Check(vemo_record_get_bytes(data, e.tag, &length) == bytes && length == e.length);

        field = {e.tag, e.length, bytes, static_cast<std::uint32_t>(e.offset)};
        const void* nested = vemo_record_nested(&field);
        const bool whole =
            e.length >= 28 && vemo::fuzz::Word(bytes + 8) >= 28 && vemo::fuzz::Word(bytes + 8) <= e.length;
        Check((nested != nullptr) == whole);
        if (whole && depth < 3) Compare(bytes, vemo::fuzz::Word(bytes + 8), depth + 1);
    }
    std::uint32_t absent = 0x7FFFFFFF;
    while (vemo::fuzz::FirstWithTag(expected, absent)) --absent;
    Check(!vemo_record_find(data, absent, &field));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 12 || size > 0xFFFFFFFFu) return 0;
    // A block of its own, whose total size never claims more than the block
    // holds: any read past the record is a read past the block.
    std::vector<unsigned char> block(data, data + size);
    if (vemo::fuzz::Word(block.data() + 8) > size) {
        for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    Compare(block.data(), static_cast<std::uint32_t>(block.size()), 0);
    return 0;
}
