// A find entry from the service over arbitrary bytes: only the members whose
// fields the entry holds change, to the values a second reading gives, and
// the name always ends within its array.
#include "fileio/directory_search.h"
#include "tests/fuzz/reference_find_data.h"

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

    ApplyFindEntry(block.data(), block.size(), expected);

    // What the export gives the component: the members the entry holds.
    const vemo::FindEntry entry = vemo::ReadFindEntry(vemo::ViewRecord(block.data(), block.size()));
    if (entry.attributes) found.fileAttributes = *entry.attributes;
    if (entry.sizeHigh) found.fileSizeHigh = *entry.sizeHigh;
    if (entry.sizeLow) found.fileSizeLow = *entry.sizeLow;
    if (entry.hasName) {
        Check(entry.nameLength < sizeof found.fileName && entry.name[entry.nameLength] == '\0');
        std::memcpy(found.fileName, entry.name, entry.nameLength + 1);
    }
    Check(std::memcmp(&found, &expected, sizeof found) == 0);
    return 0;
}
