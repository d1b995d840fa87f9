// The seventeen entry points of the transport library, resolved by name.
#ifndef VEMO_TRANSPORT_IPC_BINDING_H
#define VEMO_TRANSPORT_IPC_BINDING_H

#include "ipc_api.h"

#include <atomic>
#include <cstddef>

namespace vemo {

struct IpcFunctions {
    IPC_VoidFn getVersion = nullptr;
    IPC_VoidFn init = nullptr;
    IPC_VoidFn done = nullptr;
    IPC_ServerStartFn serverStart = nullptr;
    IPC_HandleFn serverStop = nullptr;
    IPC_ServerWaitForConnectionFn serverWaitForConnection = nullptr;
    IPC_ConnectFn connect = nullptr;
    IPC_HandleFn closeConnection = nullptr;
    IPC_RecvFn recv = nullptr;
    IPC_SendFn send = nullptr;
    IPC_VoidFn serverDgStart = nullptr;
    IPC_VoidFn serverDgStop = nullptr;
    IPC_VoidFn dgRecv = nullptr;
    IPC_VoidFn dgSend = nullptr;
    IPC_VoidFn setEvents = nullptr;
    IPC_VoidFn getEvents = nullptr;
    IPC_VoidFn resetEvents = nullptr;
};

// Export names in the order they are resolved.
extern const char* const kIpcFunctionNames[17];

// Fills table from lookup(name) in the order of kIpcFunctionNames and stops
// at the first name that lookup does not find. Returns true when all
// seventeen were found; the entries found before a missing one stay set.
using IpcLookup = void* (*)(void* context, const char* name);
bool ResolveIpcFunctions(IpcFunctions& table, IpcLookup lookup, void* context);

// The table in use, or null while no transport is loaded. Published with
// release semantics once filled, so any thread that sees it sees its entries.
extern std::atomic<const IpcFunctions*> g_ipc;

inline const IpcFunctions* CurrentIpc() { return g_ipc.load(std::memory_order_acquire); }

}  // namespace vemo

#endif
