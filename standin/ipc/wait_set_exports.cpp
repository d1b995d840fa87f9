// The C interface of the wait sets.
#include "wait_set_api.h"

#include "connection.h"
#include "standin/handle_table.h"
#include "transport_handles.h"
#include "wait_set.h"

#include <limits>
#include <memory>

using vemo::ipc::Connection;
using vemo::ipc::Handles;
using vemo::ipc::WaitSet;

namespace {

// Apart from the connections' table: sets are a service-side facility that
// the client library never sees.
vemo::standin::HandleTable<WaitSet>& Sets()
{
    // Built on the first call, and only once even when several threads arrive together.
    static vemo::standin::HandleTable<WaitSet> sets({}, std::numeric_limits<std::uint64_t>::max());
    return sets;
}

}  // namespace

extern "C" {

IPC_API uint32_t IPC_CALL IPC_WaitSetCreate(void)
{
    // An exception must not cross into a C caller, so a failed allocation, for one, comes back as
    // 0.
    try {
        auto set = WaitSet::Create();
        return set ? Sets().add(std::move(set)) : 0;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_WaitSetDestroy(uint32_t set)
{
    try {
        const auto destroyed = Sets().take<WaitSet>(set);
        if (!destroyed) {
            return 0;
        }
        // A wait in progress holds its own reference to the set; Shut makes it return -1.
        destroyed->Shut();
        return 1;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_WaitSetAdd(uint32_t set, uint32_t connection)
{
    try {
        const auto found = Sets().find<WaitSet>(set);
        auto member = Handles().find<Connection>(connection);
        // The set keeps the number the caller passed, so what a wait reports can go straight to
        // IPC_Recv.
        return found && member && found->Add(connection, std::move(member)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_WaitSetRemove(uint32_t set, uint32_t connection)
{
    try {
        const auto found = Sets().find<WaitSet>(set);
        // Handles() is not touched: the connection leaves the set but keeps its handle.
        return found && found->Remove(connection) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

IPC_API int32_t IPC_CALL IPC_WaitSetWait(uint32_t set, uint32_t* ready, uint32_t capacity, uint32_t timeoutMs)
{
    try {
        const auto found = Sets().find<WaitSet>(set);
        // The reference in found keeps the set alive if another thread destroys it during the
        // wait. An unknown set gives -1, since 0 already means a timeout or a wake.
        return found ? found->Wait(ready, capacity, timeoutMs) : -1;
    } catch (...) {
        return -1;
    }
}

IPC_API uint32_t IPC_CALL IPC_WaitSetWake(uint32_t set)
{
    try {
        const auto found = Sets().find<WaitSet>(set);
        if (!found) {
            return 0;
        }
        found->Wake();
        return 1;
    } catch (...) {
        return 0;
    }
}

IPC_API int32_t IPC_CALL IPC_RecvAvailable(uint32_t connection, void* buffer, uint32_t count, uint32_t timeoutMs)
{
    try {
        const auto open = Handles().find<Connection>(connection);
        return open ? open->RecvAvailable(buffer, count, timeoutMs) : -1;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_ConnectionPeerProcess(uint32_t connection)
{
    try {
        const auto open = Handles().find<Connection>(connection);
        return open ? open->PeerProcess() : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
