/*
 * The suite's interprocess transport: named servers, stream connections and
 * timed transfers of byte buffers. Both the client library's binding and the
 * stand-in transport include this header, so the two agree on every
 * signature.
 *
 * Handles are 32-bit and never 0, 0xFFFFFFFE or 0xFFFFFFFF. Timeouts are in
 * milliseconds. A transfer result is the whole byte count on success, -2 when
 * the timeout passed with nothing moved, 0 or -1 on failure (-1: the peer
 * closed, or the stream lost its framing).
 */
#ifndef VEMO_IPC_API_H
#define VEMO_IPC_API_H

#include <stdint.h>

#if defined(_WIN32)
#  define IPC_CALL __cdecl
#  if defined(VEMO_IPC_BUILD)
#    define IPC_API __declspec(dllexport)
#  else
#    define IPC_API
#  endif
#else
#  define IPC_CALL
#  if defined(VEMO_IPC_BUILD)
#    define IPC_API __attribute__((visibility("default")))
#  else
#    define IPC_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (IPC_CALL *IPC_VoidFn)(void);
typedef uint32_t (IPC_CALL *IPC_ServerStartFn)(const char* name);
typedef uint32_t (IPC_CALL *IPC_HandleFn)(uint32_t handle);
typedef uint32_t (IPC_CALL *IPC_ServerWaitForConnectionFn)(uint32_t server, uint32_t timeoutMs);
typedef uint32_t (IPC_CALL *IPC_ConnectFn)(const char* name, uint32_t timeoutMs);
typedef int32_t (IPC_CALL *IPC_RecvFn)(uint32_t connection, void* buffer, uint32_t count, uint32_t timeoutMs);
typedef int32_t (IPC_CALL *IPC_SendFn)(uint32_t connection, const void* buffer, uint32_t count,
                                       uint32_t timeoutMs);

/* Counted: every IPC_Init is matched by one IPC_Done; the last IPC_Done
 * stops every server and closes every connection still open. */
IPC_API uint32_t IPC_CALL IPC_Init(void);
IPC_API uint32_t IPC_CALL IPC_Done(void);
IPC_API uint32_t IPC_CALL IPC_GetVersion(void);

/* Server handle, or 0 when the name is refused or taken. */
IPC_API uint32_t IPC_CALL IPC_ServerStart(const char* name);
/* Wakes a waiter of the server; its later waits return 0. */
IPC_API uint32_t IPC_CALL IPC_ServerStop(uint32_t server);
/* Connection handle, or 0 when none came within the timeout. */
IPC_API uint32_t IPC_CALL IPC_ServerWaitForConnection(uint32_t server, uint32_t timeoutMs);
/* Waits up to the timeout for the server to appear; connection handle or 0. */
IPC_API uint32_t IPC_CALL IPC_Connect(const char* name, uint32_t timeoutMs);
IPC_API uint32_t IPC_CALL IPC_CloseConnection(uint32_t connection);
/* Moves exactly count bytes within the timeout, or fails. */
IPC_API int32_t IPC_CALL IPC_Recv(uint32_t connection, void* buffer, uint32_t count, uint32_t timeoutMs);
IPC_API int32_t IPC_CALL IPC_Send(uint32_t connection, const void* buffer, uint32_t count, uint32_t timeoutMs);

/* Resolved by the client library, never called: each returns 0. */
IPC_API uint32_t IPC_CALL IPC_ServerDgStart(void);
IPC_API uint32_t IPC_CALL IPC_ServerDgStop(void);
IPC_API uint32_t IPC_CALL IPC_DgRecv(void);
IPC_API uint32_t IPC_CALL IPC_DgSend(void);
IPC_API uint32_t IPC_CALL IPC_SetEvents(void);
IPC_API uint32_t IPC_CALL IPC_GetEvents(void);
IPC_API uint32_t IPC_CALL IPC_ResetEvents(void);

#ifdef __cplusplus
}
#endif

#endif /* VEMO_IPC_API_H */
