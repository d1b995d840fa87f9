/* A transport for the Windows smoke run: every entry point the library
 * resolves, a server that starts and is never connected to, no transfers.
 * Enough for the library's start and stop to run their real Windows code. */
#include "transport/ipc_api.h"

#include <windows.h>

static volatile LONG started_servers;

IPC_API uint32_t IPC_CALL IPC_Init(void) { return 1; }
IPC_API uint32_t IPC_CALL IPC_Done(void) { return 1; }
IPC_API uint32_t IPC_CALL IPC_GetVersion(void) { return 1; }

IPC_API uint32_t IPC_CALL IPC_ServerStart(const char* name)
{
    if (name == NULL || name[0] == '\0') return 0;
    return (uint32_t)InterlockedIncrement(&started_servers);
}

IPC_API uint32_t IPC_CALL IPC_ServerStop(uint32_t server) { return server != 0; }

IPC_API uint32_t IPC_CALL IPC_ServerWaitForConnection(uint32_t server, uint32_t timeoutMs)
{
    (void)server;
    Sleep(timeoutMs < 50 ? timeoutMs : 50);
    return 0;
}

IPC_API uint32_t IPC_CALL IPC_Connect(const char* name, uint32_t timeoutMs)
{
    (void)name;
    (void)timeoutMs;
    return 0;
}

IPC_API uint32_t IPC_CALL IPC_CloseConnection(uint32_t connection) { return connection != 0; }

IPC_API int32_t IPC_CALL IPC_Recv(uint32_t connection, void* buffer, uint32_t count, uint32_t timeoutMs)
{
    (void)connection;
    (void)buffer;
    (void)count;
    (void)timeoutMs;
    return -1;
}

IPC_API int32_t IPC_CALL IPC_Send(uint32_t connection, const void* buffer, uint32_t count, uint32_t timeoutMs)
{
    (void)connection;
    (void)buffer;
    (void)count;
    (void)timeoutMs;
    return -1;
}

IPC_API uint32_t IPC_CALL IPC_ServerDgStart(void) { return 0; }
IPC_API uint32_t IPC_CALL IPC_ServerDgStop(void) { return 0; }
IPC_API uint32_t IPC_CALL IPC_DgRecv(void) { return 0; }
IPC_API uint32_t IPC_CALL IPC_DgSend(void) { return 0; }
IPC_API uint32_t IPC_CALL IPC_SetEvents(void) { return 0; }
IPC_API uint32_t IPC_CALL IPC_GetEvents(void) { return 0; }
IPC_API uint32_t IPC_CALL IPC_ResetEvents(void) { return 0; }
