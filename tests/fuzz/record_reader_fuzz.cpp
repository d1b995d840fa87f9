// The record reader over arbitrary bytes: it must find exactly the fields a
// plain second reading finds, at the same places, at every nesting level,
// and never read outside the block.
#include "tests/fuzz/reference_record.h"
#include "transport/record_reader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using vemo::fuzz::ReferenceFields;

void Check(bool condition)
{
    if (!condition) std::abort();
}

void Compare(const std::uint8_t* data, std::size_t size, int depth)
{
    const vemo::RecordView view = vemo::ViewRecord(data, size);
    const auto expected = ReferenceFields(data, size);
    const bool readable = data != nullptr && size >= 28 && vemo::fuzz::Word(data + 8) >= 28;
    Check((view.data != nullptr) == readable);
    if (!readable) return;
    const std::size_t bound = size < vemo::fuzz::Word(data + 8) ? size : vemo::fuzz::Word(data + 8);
    Check(view.size == bound);

    // The walk with NextField visits the same fields.
    std::vector<const std::uint8_t*> walked;
    for (vemo::Field f = vemo::FindField(view, expected.empty() ? 0 : expected.front().tag); f;
         f = vemo::NextField(f)) {
        walked.push_back(f.address());
        Check(walked.size() <= expected.size());
    }
    Check(walked.size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) Check(walked[i] == data + expected[i].offset);

    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = expected[i];
        // FindField gives the first field with the tag, FindNextField the
        // later ones in order.
        const auto* first = vemo::fuzz::FirstWithTag(expected, e.tag);
        vemo::Field found = vemo::FindField(view, e.tag);
        Check(found && found.address() == data + first->offset);
        Check(found.tag() == e.tag);
        std::size_t next = first - expected.data();
        for (found = vemo::FindNextField(found, e.tag); found; found = vemo::FindNextField(found, e.tag)) {
            do {
                ++next;
            } while (next < expected.size() && expected[next].tag != e.tag);
            Check(next < expected.size() && found.address() == data + expected[next].offset);
        }
        for (++next; next < expected.size(); ++next) Check(expected[next].tag != e.tag);

        const vemo::Field field(data + e.offset, data + bound);
        std::uint32_t value = 0xDEADBEEF;
        Check(vemo::ReadFieldU32(field, value) == (e.length >= 4));
        if (e.length >= 4) Check(value == vemo::fuzz::Word(data + e.offset + 8));

        char text[16];
        const std::size_t copied = vemo::CopyFieldText(field, text, sizeof text);
        const std::uint8_t* bytes = data + e.offset + 8;
        std::size_t want = 0;
        while (want < e.length && want < sizeof text - 1 && bytes[want] != 0) ++want;
        Check(copied == want && std::memcmp(text, bytes, want) == 0 && text[want] == '\0');

        if (depth < 3 && e.tag != 0) Compare(bytes, e.length, depth + 1);
    }
    // A tag none of the fields has is not found.
    std::uint32_t absent = 0x7FFFFFFF;
    while (vemo::fuzz::FirstWithTag(expected, absent)) --absent;
    Check(!vemo::FindField(view, absent));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A block of its own, so that the sanitizer sees any read past it.
    std::vector<std::uint8_t> block(data, data + size);
    Compare(block.data(), block.size(), 0);
    return 0;
}
