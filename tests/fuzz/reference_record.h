// A second, deliberately plain reading of the message record, written apart
// from the library's reader so that the fuzz targets can hold the two
// against each other: byte by byte, no shared helpers.
#ifndef VEMO_TESTS_FUZZ_REFERENCE_RECORD_H
#define VEMO_TESTS_FUZZ_REFERENCE_RECORD_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vemo::fuzz {

inline std::uint32_t Word(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

struct ReferenceField {
    std::size_t offset;  // from the record's first byte
    std::uint32_t tag;
    std::uint32_t length;
};

// The top-level fields that lie wholly within both the block and the
// record's total size, the end field included, in order; nothing for a
// block or total size under 28.
inline std::vector<ReferenceField> ReferenceFields(const std::uint8_t* data, std::size_t size)
{
    std::vector<ReferenceField> fields;
    if (data == nullptr || size < 28) return fields;
    const std::uint64_t total = Word(data + 8);
    if (total < 28) return fields;
    const std::uint64_t bound = total < size ? total : size;
    std::uint64_t at = 16;
    while (at + 8 <= bound) {
        const std::uint32_t tag = Word(data + at);
        const std::uint32_t length = Word(data + at + 4);
        if (at + 8 + std::uint64_t{length} > bound) break;
        fields.push_back({static_cast<std::size_t>(at), tag, length});
        if (tag == 0) break;
        at += 8 + std::uint64_t{length};
    }
    return fields;
}

inline const ReferenceField* FirstWithTag(const std::vector<ReferenceField>& fields, std::uint32_t tag)
{
    for (const ReferenceField& f : fields) {
        if (f.tag == tag) return &f;
    }
    return nullptr;
}

}  // namespace vemo::fuzz

#endif
