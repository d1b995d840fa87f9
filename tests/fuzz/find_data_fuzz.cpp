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

    Check(vemo::ReadFindData(&found, vemo::ViewRecord(block.data(), block.size())) == 1);
    Check(std::memcmp(&found, &expected, sizeof found) == 0);
    return 0;
}
