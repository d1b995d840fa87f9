/*
 * Words a child's exit, reading its code as a signal number or as a status depending on the
 * signalled flag.
 */
#include "tools/vemo-service/component_end.h"

namespace vemo::tools {

std::string EndedBy(const platform::ChildExit& exit)
{
    if (!exit.signalled) return "ended with status " + std::to_string(exit.code);
    const std::string name = platform::SignalName(exit.code);
    return "ended by signal " + std::to_string(exit.code) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace vemo::tools
