// The C interface: where the callers' handles and results meet the objects
// behind them. Every function catches whatever is thrown below it and
// returns its failure value instead.
#include "transport/ipc_api.h"

#include "client_connect.h"
#include "connection.h"
#include "server.h"
#include "transport_handles.h"

#include <memory>
#include <variant>
#include <vector>

using vemo::ipc::Connection;
using vemo::ipc::Handles;
using vemo::ipc::Server;

namespace {

constexpr uint32_t kVersion = 1;
// The transfer result for a handle that names no open connection: like a
// peer that closed, it tells the caller to give the connection up.
constexpr int32_t kNoConnection = -1;
constexpr int32_t kTransferFailed = 0;

}  // namespace

extern "C" {

IPC_API uint32_t IPC_CALL IPC_Init(void)
{
    try {
        Handles().addUser();
        return 1;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_Done(void)
{
    try {
        std::vector<vemo::ipc::TransportHandles::Entry> held;
        if (Handles().removeUser(&held)) {
            // Servers first, so that nothing new connects while the
            // connections close.
            for (const auto& entry : held) {
                if (const auto* server = std::get_if<std::shared_ptr<Server>>(&entry)) {
                    (*server)->Stop();
                }
            }
            for (const auto& entry : held) {
                if (const auto* connection = std::get_if<std::shared_ptr<Connection>>(&entry)) {
                    (*connection)->Close();
                }
            }
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_GetVersion(void) { return kVersion; }

IPC_API uint32_t IPC_CALL IPC_ServerStart(const char* name)
{
    try {
        auto server = Server::Start(name);
        if (!server) {
            return 0;
        }
        const uint32_t handle = Handles().add(server);
        if (handle == 0) {
            server->Stop();
        }
        return handle;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_ServerStop(uint32_t server)
{
    try {
        const auto stopped = Handles().take<Server>(server);
        if (!stopped) {
            return 0;
        }
        stopped->Stop();
        return 1;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_ServerWaitForConnection(uint32_t server, uint32_t timeoutMs)
{
    try {
        const auto waiting = Handles().find<Server>(server);
        if (!waiting) {
            return 0;
        }
        const auto connection = waiting->Wait(timeoutMs);
        if (!connection) {
            return 0;
        }
        const uint32_t handle = Handles().add(connection);
        // A stop that came while the client was being taken in wins, so no
        // connection outlives the last IPC_Done.
        if (handle == 0 || waiting->Stopped()) {
            Handles().take<Connection>(handle);
            connection->Close();
            return 0;
        }
        return handle;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_Connect(const char* name, uint32_t timeoutMs)
{
    try {
        const auto connection = vemo::ipc::ConnectToServer(name, timeoutMs);
        if (!connection) {
            return 0;
        }
        const uint32_t handle = Handles().add(connection);
        if (handle == 0) {
            connection->Close();
        }
        return handle;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_CloseConnection(uint32_t connection)
{
    try {
        const auto closed = Handles().take<Connection>(connection);
        if (!closed) {
            return 0;
        }
        closed->Close();
        return 1;
    } catch (...) {
        return 0;
    }
}

IPC_API int32_t IPC_CALL IPC_Recv(uint32_t connection, void* buffer, uint32_t count, uint32_t timeoutMs)
{
    try {
        const auto open = Handles().find<Connection>(connection);
        return open ? open->Recv(buffer, count, timeoutMs) : kNoConnection;
    } catch (...) {
        return kTransferFailed;
    }
}

IPC_API int32_t IPC_CALL IPC_Send(uint32_t connection, const void* buffer, uint32_t count, uint32_t timeoutMs)
{
    try {
        const auto open = Handles().find<Connection>(connection);
        return open ? open->Send(buffer, count, timeoutMs) : kNoConnection;
    } catch (...) {
        return kTransferFailed;
    }
}

// Resolved by the client library and never called.
IPC_API uint32_t IPC_CALL IPC_ServerDgStart(void) { return 0; }

IPC_API uint32_t IPC_CALL IPC_ServerDgStop(void) { return 0; }

IPC_API uint32_t IPC_CALL IPC_DgRecv(void) { return 0; }

#ifndef VEMO_IPC_OMIT_DGSEND
// Left out of the variant that shows how the client treats an incomplete
// transport.
IPC_API uint32_t IPC_CALL IPC_DgSend(void) { return 0; }
#endif

IPC_API uint32_t IPC_CALL IPC_SetEvents(void) { return 0; }

IPC_API uint32_t IPC_CALL IPC_GetEvents(void) { return 0; }

IPC_API uint32_t IPC_CALL IPC_ResetEvents(void) { return 0; }

}  // extern "C"
