// The seventeen entry points of the transport library, resolved by name,
// and the one place that calls them. Each call checks its entry point, so a
// transport that is missing or incomplete gives the caller a failure value,
// never a call through null.
#ifndef VEMO_TRANSPORT_IPC_BINDING_H
#define VEMO_TRANSPORT_IPC_BINDING_H

#include "transport/ipc_api.h"

#include <cstdint>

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

// Makes table the one in use, or none for null. Published with release
// semantics once filled, so any thread that sees it sees its entries. The
// table must outlive its use.
void PublishIpc(const IpcFunctions* table);

// The calls into the transport. Without the entry point each returns 0: no
// handle, or for a transfer the transport's "bad argument", which callers
// take as a failure.
namespace ipc {

// True when both transfer entry points are loaded.
bool CanTransfer();

std::uint32_t Init();
std::uint32_t Done();
std::uint32_t ServerStart(const char* name);
std::uint32_t ServerStop(std::uint32_t server);
std::uint32_t WaitForConnection(std::uint32_t server, std::uint32_t timeoutMs);
std::uint32_t Connect(const char* name, std::uint32_t timeoutMs);
std::uint32_t CloseConnection(std::uint32_t connection);
// The transfers as the transport reports them: the count moved, or its
// failure word, which ToTransferResult reads.
std::int32_t Recv(std::uint32_t connection, void* buffer, std::uint32_t count, std::uint32_t timeoutMs);
std::int32_t Send(std::uint32_t connection, const void* buffer, std::uint32_t count, std::uint32_t timeoutMs);

}  // namespace ipc

}  // namespace vemo

#endif
