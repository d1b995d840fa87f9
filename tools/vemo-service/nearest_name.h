// Suggestions for names mistyped on the command line or in a script.
#ifndef VEMO_TOOLS_NEAREST_NAME_H
#define VEMO_TOOLS_NEAREST_NAME_H

#include <string>
#include <vector>

namespace vemo::tools {

// The candidate nearest to name, counting each inserted, dropped, changed
// or swapped character as one edit, when it is near enough to be what was
// meant; empty otherwise.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates);

// "; did you mean 'NAME'?" for the nearest candidate, or empty.
std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace vemo::tools

#endif
