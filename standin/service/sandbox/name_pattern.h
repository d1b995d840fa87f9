// The wildcards of a search: '*' stands for any run of characters, '?' for
// any one; every other character stands for itself.
#ifndef VEMO_SERVICE_SANDBOX_NAME_PATTERN_H
#define VEMO_SERVICE_SANDBOX_NAME_PATTERN_H

#include <string_view>

namespace vemo::service::sandbox {

// Whether the whole of name matches pattern. Time grows with the product
// of the two lengths at worst, whatever the pattern.
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace vemo::service::sandbox

#endif
