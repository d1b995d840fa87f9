// Checks a test script before anything starts: every table, key, message
// name and message field must be one the tool knows, and every value of the
// type it needs, so that a typing error is told at once, with its line and
// the name that was probably meant, instead of after a step's timeout.
#ifndef VEMO_TOOLS_SCRIPT_CHECK_H
#define VEMO_TOOLS_SCRIPT_CHECK_H

#include <toml.hpp>

#include <string>
#include <vector>

namespace vemo::tools {

struct ScriptProblem {
    unsigned line = 0;  // 0 when not known
    std::string text;   // "unknown key 'witihn'; did you mean 'within'?"
};

// What is wrong with the parsed script, in the order of its lines; empty
// when it can be carried out.
std::vector<ScriptProblem> CheckScript(const toml::value& script);

}  // namespace vemo::tools

#endif
