// What a find entry writes into a find-data structure, by the plain second
// reading of the record.
#ifndef VEMO_TESTS_FUZZ_REFERENCE_FIND_DATA_H
#define VEMO_TESTS_FUZZ_REFERENCE_FIND_DATA_H

#include "tests/fuzz/reference_record.h"
#include "vemo_client.h"

#include <cstring>

namespace vemo::fuzz {

// Applies the entry's fields to expected, member by member.
inline void ApplyFindEntry(const std::uint8_t* entry, std::size_t size, VemoFindData& expected)
{
    const auto fields = ReferenceFields(entry, size);
    auto word = [&](std::uint32_t tag, std::uint32_t& member) {
        const ReferenceField* f = FirstWithTag(fields, tag);
        if (f != nullptr && f->length >= 4) member = Word(entry + f->offset + 8);
    };
    word(1001, expected.fileAttributes);
    word(1002, expected.fileSizeHigh);
    word(1003, expected.fileSizeLow);
    if (const ReferenceField* name = FirstWithTag(fields, 1004)) {
        const std::uint8_t* text = entry + name->offset + 8;
        std::size_t n = 0;
        while (n < name->length && n < sizeof expected.fileName - 1 && text[n] != 0) ++n;
        std::memcpy(expected.fileName, text, n);
        expected.fileName[n] = '\0';
    }
}

}  // namespace vemo::fuzz

#endif
