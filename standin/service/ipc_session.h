// One counted use of the transport. The transport closes everything at its
// last IPC_Done, and a component in the same process counts its own use, so
// each service object holds a session for as long as it lives.
#ifndef VEMO_SERVICE_IPC_SESSION_H
#define VEMO_SERVICE_IPC_SESSION_H

#include "transport/ipc_api.h"

namespace vemo::service {

class IpcSession {
public:
    // Counts one more user of the transport.
    IpcSession() { IPC_Init(); }
    // Counts that user out again.
    ~IpcSession() { IPC_Done(); }
    IpcSession(const IpcSession&) = delete;
    IpcSession& operator=(const IpcSession&) = delete;
};

}  // namespace vemo::service

#endif
