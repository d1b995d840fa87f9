#include "transport/ipc_binding.h"

#include "transport/foreign_edge.h"

#include <atomic>

namespace vemo {

// ResolveIpcFunctions picks these by index, so reordering them would bind slots to the wrong
// exports, and the cast in Resolve would hide the mismatch.
const char* const kIpcFunctionNames[17] = {
    "IPC_GetVersion",    "IPC_Init",
    "IPC_Done",          "IPC_ServerStart",
    "IPC_ServerStop",    "IPC_ServerWaitForConnection",
    "IPC_Connect",       "IPC_CloseConnection",
    "IPC_Recv",          "IPC_Send",
    "IPC_ServerDgStart", "IPC_ServerDgStop",
    "IPC_DgRecv",        "IPC_DgSend",
    "IPC_SetEvents",     "IPC_GetEvents",
    "IPC_ResetEvents",
};

namespace {

// Points to a table owned elsewhere; null means no transport is in use.
std::atomic<const IpcFunctions*> g_ipc{nullptr};

template <typename Fn>
bool Resolve(Fn& slot, IpcLookup lookup, void* context, const char* name)
{
    // The slot is written only after a successful lookup, so a missing name leaves its earlier
    // value in place.
    void* address = lookup(context, name);
    if (address == nullptr) return false;
    slot = reinterpret_cast<Fn>(address);
    return true;
}

// The entry point picked by member from the table in use, or null.
template <typename Fn>
Fn EntryPoint(Fn IpcFunctions::*member)
{
    const IpcFunctions* table = g_ipc.load(std::memory_order_acquire);
    return table != nullptr ? table->*member : nullptr;
}

// The transport is foreign code: each call goes through the edge, and one
// that faults gives the caller 0, as a missing entry point does.
template <typename R, typename... Args, typename... Given>
R CallEntry(R (*IpcFunctions::*member)(Args...), const char* what, Given... args)
{
    auto fn = EntryPoint(member);
    if (fn == nullptr) return 0;
    return CallForeign(what, fn, args...).value_or(0);
}

}  // namespace

bool ResolveIpcFunctions(IpcFunctions& t, IpcLookup lookup, void* context)
{
    const char* const* n = kIpcFunctionNames;
    // The && chain fixes the order and stops at the first failure. If n[6] is missing, slots 0 to
    // 5 are set and n[7] onwards are never looked up.
    return Resolve(t.getVersion, lookup, context, n[0]) && Resolve(t.init, lookup, context, n[1]) &&
           Resolve(t.done, lookup, context, n[2]) && Resolve(t.serverStart, lookup, context, n[3]) &&
           Resolve(t.serverStop, lookup, context, n[4]) && Resolve(t.serverWaitForConnection, lookup, context, n[5]) &&
           Resolve(t.connect, lookup, context, n[6]) && Resolve(t.closeConnection, lookup, context, n[7]) &&
           Resolve(t.recv, lookup, context, n[8]) && Resolve(t.send, lookup, context, n[9]) &&
           Resolve(t.serverDgStart, lookup, context, n[10]) && Resolve(t.serverDgStop, lookup, context, n[11]) &&
           Resolve(t.dgRecv, lookup, context, n[12]) && Resolve(t.dgSend, lookup, context, n[13]) &&
           Resolve(t.setEvents, lookup, context, n[14]) && Resolve(t.getEvents, lookup, context, n[15]) &&
           Resolve(t.resetEvents, lookup, context, n[16]);
}

// Publishing null does not wait for calls that already fetched their entry point, so the transport
// must stay loaded until those return.
void PublishIpc(const IpcFunctions* table) { g_ipc.store(table, std::memory_order_release); }

namespace ipc {

bool CanTransfer()
{
    // One load serves both checks, so they describe the same table even if another is published
    // meanwhile.
    const IpcFunctions* table = g_ipc.load(std::memory_order_acquire);
    return table != nullptr && table->send != nullptr && table->recv != nullptr;
}

std::uint32_t Init() { return CallEntry(&IpcFunctions::init, "calling IPC_Init"); }

std::uint32_t Done() { return CallEntry(&IpcFunctions::done, "calling IPC_Done"); }

std::uint32_t ServerStart(const char* name)
{
    return CallEntry(&IpcFunctions::serverStart, "calling IPC_ServerStart", name);
}

std::uint32_t ServerStop(std::uint32_t server)
{
    return CallEntry(&IpcFunctions::serverStop, "calling IPC_ServerStop", server);
}

std::uint32_t WaitForConnection(std::uint32_t server, std::uint32_t timeoutMs)
{
    return CallEntry(&IpcFunctions::serverWaitForConnection, "calling IPC_ServerWaitForConnection", server, timeoutMs);
}

std::uint32_t Connect(const char* name, std::uint32_t timeoutMs)
{
    return CallEntry(&IpcFunctions::connect, "calling IPC_Connect", name, timeoutMs);
}

std::uint32_t CloseConnection(std::uint32_t connection)
{
    return CallEntry(&IpcFunctions::closeConnection, "calling IPC_CloseConnection", connection);
}

std::int32_t Recv(std::uint32_t connection, void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    return CallEntry(&IpcFunctions::recv, "calling IPC_Recv", connection, buffer, count, timeoutMs);
}

std::int32_t Send(std::uint32_t connection, const void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    return CallEntry(&IpcFunctions::send, "calling IPC_Send", connection, buffer, count, timeoutMs);
}

}  // namespace ipc

}  // namespace vemo
