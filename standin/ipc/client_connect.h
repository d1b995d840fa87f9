// The client side of a connection: reaching a server by name.
#ifndef VEMO_IPC_CLIENT_CONNECT_H
#define VEMO_IPC_CLIENT_CONNECT_H

#include "connection.h"

#include <cstdint>
#include <memory>

namespace vemo::ipc {

/** Connects to the server called name, waiting up to timeoutMs for it to
 *  appear or to make room (0: one attempt). Returns null when the name or
 *  the place where servers live is refused, when no server came in time,
 *  or when the server runs as another user than this one or the system's
 *  own (root; on Windows SYSTEM or an administrator). */
std::shared_ptr<Connection> ConnectToServer(const char* name, std::uint32_t timeoutMs);

}  // namespace vemo::ipc

#endif
