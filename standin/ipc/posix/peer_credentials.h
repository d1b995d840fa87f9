// Who is on the other end of a connection. Only the same user, or root, may
// talk to this process through the transport.
#ifndef VEMO_IPC_PEER_CREDENTIALS_H
#define VEMO_IPC_PEER_CREDENTIALS_H

namespace vemo::ipc {

/** True when the peer of the connected socket fd runs as this process's
 *  effective user or as root; false when it does not or cannot be told. */
bool IsTrustedPeer(int fd);

}  // namespace vemo::ipc

#endif
