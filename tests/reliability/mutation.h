// Seeded damage to well-formed frames and records, for the hostile peers:
// flipped bytes, words set to sizes that lie (zero, one past, huge), cut
// and padded blocks.
#ifndef VEMO_TESTS_RELIABILITY_MUTATION_H
#define VEMO_TESTS_RELIABILITY_MUTATION_H

#include <cstdint>
#include <random>
#include <vector>

namespace vemo::reliability {

using Bytes = std::vector<std::uint8_t>;

inline void PutWord(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A few random injuries to bytes; none at all now and then, so that whole
// records get through too.
inline Bytes Mutate(Bytes bytes, std::mt19937& rng)
{
    const int injuries = static_cast<int>(rng() % 4);
    for (int n = 0; n < injuries && !bytes.empty(); ++n) {
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 6) {
        case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: {
            // A size field that lies: the words that count bytes sit at 8 and
            // every field's second word.
            const std::uint32_t lies[] = {
                0,          1,          4,          27,         28,
                0x7FFFFFFF, 0x8FFFFFFF, 0xFFFFFFF8, 0xFFFFFFFF, static_cast<std::uint32_t>(bytes.size() + 1)};
            PutWord(bytes, rng() % 2 ? 8 : at, lies[rng() % std::size(lies)]);
            break;
        }
        case 2: bytes.resize(at); break;  // cut short
        case 3: bytes.insert(bytes.end(), rng() % 40, static_cast<std::uint8_t>(rng())); break;
        case 4: PutWord(bytes, at, static_cast<std::uint32_t>(rng())); break;
        default: PutWord(bytes, at & ~std::size_t{3}, 0); break;  // a zero tag or length
        }
    }
    return bytes;
}

}  // namespace vemo::reliability

#endif
