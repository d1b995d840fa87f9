// A find entry from the service over arbitrary bytes: only the members whose
// fields the entry holds change, to the values a second reading gives, and
// the name always ends within its array.
#include "fileio/directory_search.h"
#include "tests/fuzz/reference_record.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace vemo::fuzz;

void Check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> block(data, data + size);
    VemoFindData found;
    std::memset(&found, 0xA5, sizeof found);
    VemoFindData expected = found;

    const auto fields = ReferenceFields(block.data(), block.size());
    auto word = [&](std::uint32_t tag, std::uint32_t& member) {
        const ReferenceField* f = FirstWithTag(fields, tag);
        if (f != nullptr && f->length >= 4) member = Word(block.data() + f->offset + 8);
    };
    word(1001, expected.fileAttributes);
    word(1002, expected.fileSizeHigh);
    word(1003, expected.fileSizeLow);
    if (const ReferenceField* name = FirstWithTag(fields, 1004)) {
        const std::uint8_t* text = block.data() + name->offset + 8;
        std::size_t n = 0;
        while (n < name->length && n < sizeof expected.fileName - 1 && text[n] != 0) ++n;
        std::memcpy(expected.fileName, text, n);
        expected.fileName[n] = '\0';
    }

    Check(vemo::ReadFindData(&found, vemo::ViewRecord(block.data(), block.size())) == 1);
    Check(std::memcmp(&found, &expected, sizeof found) == 0);
    return 0;
}
