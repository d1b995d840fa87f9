#include "ipc_binding.h"

namespace vemo {

const char* const kIpcFunctionNames[17] = {
    "IPC_GetVersion",   "IPC_Init",       "IPC_Done",      "IPC_ServerStart",   "IPC_ServerStop",
    "IPC_ServerWaitForConnection",        "IPC_Connect",   "IPC_CloseConnection", "IPC_Recv",
    "IPC_Send",         "IPC_ServerDgStart", "IPC_ServerDgStop", "IPC_DgRecv",   "IPC_DgSend",
    "IPC_SetEvents",    "IPC_GetEvents",  "IPC_ResetEvents",
};

std::atomic<const IpcFunctions*> g_ipc{nullptr};

namespace {

template <typename Fn>
bool Resolve(Fn& slot, IpcLookup lookup, void* context, const char* name)
{
    void* address = lookup(context, name);
    if (address == nullptr) return false;
    slot = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

bool ResolveIpcFunctions(IpcFunctions& t, IpcLookup lookup, void* context)
{
    const char* const* n = kIpcFunctionNames;
    return Resolve(t.getVersion, lookup, context, n[0]) && Resolve(t.init, lookup, context, n[1]) &&
           Resolve(t.done, lookup, context, n[2]) && Resolve(t.serverStart, lookup, context, n[3]) &&
           Resolve(t.serverStop, lookup, context, n[4]) &&
           Resolve(t.serverWaitForConnection, lookup, context, n[5]) &&
           Resolve(t.connect, lookup, context, n[6]) && Resolve(t.closeConnection, lookup, context, n[7]) &&
           Resolve(t.recv, lookup, context, n[8]) && Resolve(t.send, lookup, context, n[9]) &&
           Resolve(t.serverDgStart, lookup, context, n[10]) && Resolve(t.serverDgStop, lookup, context, n[11]) &&
           Resolve(t.dgRecv, lookup, context, n[12]) && Resolve(t.dgSend, lookup, context, n[13]) &&
           Resolve(t.setEvents, lookup, context, n[14]) && Resolve(t.getEvents, lookup, context, n[15]) &&
           Resolve(t.resetEvents, lookup, context, n[16]);
}

}  // namespace vemo
