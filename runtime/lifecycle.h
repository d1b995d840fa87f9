// Setting the client state up and tearing it down.
#ifndef VEMO_RUNTIME_LIFECYCLE_H
#define VEMO_RUNTIME_LIFECYCLE_H

#include "vemo_client.h"

#include <cstddef>
#include <cstdint>

namespace vemo {

class ClientState;

constexpr std::size_t kServerNameSize = 256;
constexpr const char* kServerNameSwitch = "ipcservname";
constexpr const char* kInstanceMutexPrefix = "ZULVEMOC_MTX_CON_";

// Loads the transport, starts the component's server and the worker thread.
// False on failure; what was done before a failure stays for done.
bool InitClient(ClientState& client, std::uint32_t componentId, const char* serverName);

// Reports the final status, stops the worker thread and the server, and
// releases everything init acquired, also after a failed init.
void DoneClient(ClientState& client);

// The server name: serverName itself when given, else the value of the
// ipcservname switch of the command line. False when there is none or it is
// longer than 255 characters.
bool FindServerName(const char* serverName, char (&name)[kServerNameSize]);

// The status done reports last: 3, 4 and 9 stand, anything else becomes 2.
std::uint32_t FinalStatus(std::uint32_t lastStatus);

}  // namespace vemo

#endif
