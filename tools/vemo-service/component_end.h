// How a component's process ended, in the words of the trace and the steps.
#ifndef VEMO_TOOLS_COMPONENT_END_H
#define VEMO_TOOLS_COMPONENT_END_H

#include "standin/platform/child_process.h"

#include <string>

namespace vemo::tools {

// "ended by signal 11 (SIGSEGV)" or "ended with status 3".
std::string EndedBy(const platform::ChildExit& exit);

}  // namespace vemo::tools

#endif
