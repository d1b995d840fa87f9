// Where servers live: one pipe per server name in a namespace of this
// user's own, so that two users' servers of the same name never meet.
// Server names come from outside, so a name is only ever the last part of a
// pipe name.
#ifndef VEMO_IPC_PIPE_NAME_H
#define VEMO_IPC_PIPE_NAME_H

#include <optional>
#include <string>

namespace vemo::ipc {

/** The pipe of server name: \\.\pipe\vemo-ipc.<user SID>.<scope>.<name>,
 *  where scope is empty, or when $VEMO_IPC_DIR is set (read on every call)
 *  a hash of its value, so that test runs and tool sessions that set it
 *  apart from each other have separate namespaces. nullopt when the name is
 *  null, empty, "." or "..", holds a '/' or a '\', or makes a pipe name
 *  longer than the system takes, or when the user's SID cannot be read. */
std::optional<std::string> PipeName(const char* name);

}  // namespace vemo::ipc

#endif
