// The arguments the child process tests hand to their helper, which checks
// that each arrived as it was given.
#ifndef VEMO_TESTS_PLATFORM_TOOLS_CHILD_ARGUMENTS_H
#define VEMO_TESTS_PLATFORM_TOOLS_CHILD_ARGUMENTS_H

#include <string>
#include <vector>

namespace vemo::platform::testing {

// Spaces, quotes and backslashes in every position a command line can
// mangle them, and an empty argument.
inline std::vector<std::string> TrickyArguments()
{
    return {"plain",         "two words",           "",
            "quote\"inside", "trailing\\",          "back\\\\slashes\\\" quoted",
            "tab\there",     "/ipcservname=name_1", "\\\\server\\share\\"};
}

}  // namespace vemo::platform::testing

#endif
