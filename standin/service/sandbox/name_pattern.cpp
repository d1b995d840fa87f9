#include "standin/service/sandbox/name_pattern.h"

#include <cstddef>

namespace vemo::service::sandbox {

bool MatchesPattern(std::string_view pattern, std::string_view name)
{
    // Only the latest '*' is ever retried: an earlier one could only take
    // fewer characters, which the latest can make up for.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace vemo::service::sandbox
