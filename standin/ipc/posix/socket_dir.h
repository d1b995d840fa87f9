// Where servers live: one private directory per user, holding one socket
// file per server name. Server names come from outside, so a name is only
// ever a single entry of that directory.
#ifndef VEMO_IPC_SOCKET_DIR_H
#define VEMO_IPC_SOCKET_DIR_H

#include "unique_fd.h"

#include <sys/un.h>

#include <optional>
#include <string>

namespace vemo::ipc {

/** The socket directory: $VEMO_IPC_DIR, else $XDG_RUNTIME_DIR/vemo-ipc, else
 *  /tmp/vemo-ipc-<euid>. The environment is read on every call. The
 *  directory is created with mode 0700 when missing, and refused (nullopt)
 *  unless it is a real directory, not a symlink, owned by the effective user
 *  and closed to group and others. */
std::optional<std::string> ResolveSocketDir();

/** The address of server name inside dir, or nullopt when the name is null,
 *  empty, "." or "..", holds a '/' or a '\' (refused on both systems, so
 *  that a name means the same everywhere), or makes a path too long for a
 *  socket address. */
std::optional<sockaddr_un> ServerAddress(const std::string& dir, const char* name);

/** An exclusive lock on the socket directory, held by every instance of this
 *  transport while it replaces or removes a socket file, so that two of them
 *  never both take the same stale file for their own. */
class DirLock {
public:
    /** Takes the lock on dir; Held() tells whether that worked. */
    explicit DirLock(const std::string& dir);

    /** True when the lock is held. */
    bool Held() const { return fd_.Valid(); }

private:
    UniqueFd fd_;
};

}  // namespace vemo::ipc

#endif
