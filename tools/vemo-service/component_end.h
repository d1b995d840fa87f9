// How a component's process ended, in the words of the trace and the steps.
#ifndef VEMO_TOOLS_COMPONENT_END_H
#define VEMO_TOOLS_COMPONENT_END_H

#include "standin/platform/child_process.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vemo::tools {

// "ended by signal 11 (SIGSEGV)", "ended by exception 0xC0000005 (access
// violation)" or "ended with status 3".
std::string EndedBy(const platform::ChildExit& exit);

// Whether a signal or an exception ended it.
bool Crashed(const platform::ChildExit& exit);

// The run's exit status for a component that crashed: 128 + the signal; an
// exception counts as the signal of its kind (139, as for SIGSEGV, for an
// access violation), so that a crash ends the run alike on every system.
int CrashStatus(const platform::ChildExit& exit);

// The end as the fields of its trace line: status, signal and signalName,
// or exception and exceptionName.
nlohmann::json EndFields(const platform::ChildExit& exit);

}  // namespace vemo::tools

#endif
