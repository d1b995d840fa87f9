// The one thing about the process environment that the transport tests need
// from the system: setting a variable, which each system spells its own way.
#ifndef VEMO_TESTS_IPC_ENVIRONMENT_H
#define VEMO_TESTS_IPC_ENVIRONMENT_H

namespace vemo::ipc::test {

/** Sets the variable name to value, or removes it when value is null. */
void SetEnvironment(const char* name, const char* value);

}  // namespace vemo::ipc::test

#endif
