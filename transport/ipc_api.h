/*
 * The suite's interprocess transport: named servers, stream connections and
 * timed transfers of byte buffers. Both the client library's binding and the
 * stand-in transport include this header, so the two agree on every
 * signature.
 *
 * Handles are 32-bit and never 0, 0xFFFFFFFE or 0xFFFFFFFF; a closed handle
 * is not handed out again soon. Timeouts are in milliseconds; 0 means "do
 * not wait". Every function may be called from several threads at once, and
 * works without IPC_Init too.
 *
 * Transfer results (IPC_Recv, IPC_Send):
 *   count  the whole byte count moved;
 *   -2     the timeout passed with nothing moved; the connection stays usable;
 *   -1     the connection is unusable: the peer closed or reset it, the handle
 *          names no open connection, or a timeout struck after part of the
 *          bytes had moved, which leaves the stream unframed, so every later
 *          transfer on it gives -1 as well;
 *   0      a bad argument (no buffer for a non-zero count, or a count above
 *          0x7FFFFFFF), or a count of 0; the connection is untouched.
 * Sending never raises SIGPIPE.
 *
 * The stand-in keeps servers as Unix-domain sockets in a per-user directory:
 * $VEMO_IPC_DIR, else $XDG_RUNTIME_DIR/vemo-ipc, else /tmp/vemo-ipc-<uid>,
 * created with mode 0700 and refused unless it is the user's own private
 * directory. Only a peer running as the same user or as root is served.
 *
 * On Windows (IPC.dll) a server is a named pipe in a per-user namespace,
 * \\.\pipe\vemo-ipc.<user SID>.<scope>.<name>, where the scope is empty or,
 * when $VEMO_IPC_DIR is set, a hash of its value. The pipe grants access to
 * the user, SYSTEM and the administrators alone, is created as the first
 * instance of its name (a name held by any other pipe, or by a connection of
 * a stopped server still open, is refused), and each end checks who opened
 * the other: the server serves only clients running as the user, SYSTEM or
 * an administrator, the client talks only to such a server. A send that
 * waits for the reader when its timeout strikes stays on its way and counts
 * as sent, as bytes taken into a socket's buffer do.
 *
 * On both systems a name holding '/' or '\\' is refused.
 */
#ifndef VEMO_IPC_API_H
#define VEMO_IPC_API_H

#include <stdint.h>

#if defined(_WIN32)
/* A build of the transport may give its exports another convention (and
 * name them through a .def file); callers take them as cdecl. */
#if !defined(IPC_CALL)
#define IPC_CALL __cdecl
#endif
#if !defined(IPC_API) && defined(VEMO_IPC_BUILD)
#define IPC_API __declspec(dllexport)
#elif !defined(IPC_API)
#define IPC_API
#endif
#else
#define IPC_CALL
#if defined(VEMO_IPC_BUILD)
#define IPC_API __attribute__((visibility("default")))
#else
#define IPC_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t(IPC_CALL* IPC_VoidFn)(void);
typedef uint32_t(IPC_CALL* IPC_ServerStartFn)(const char* name);
typedef uint32_t(IPC_CALL* IPC_HandleFn)(uint32_t handle);
typedef uint32_t(IPC_CALL* IPC_ServerWaitForConnectionFn)(uint32_t server, uint32_t timeoutMs);
typedef uint32_t(IPC_CALL* IPC_ConnectFn)(const char* name, uint32_t timeoutMs);
typedef int32_t(IPC_CALL* IPC_RecvFn)(uint32_t connection, void* buffer, uint32_t count, uint32_t timeoutMs);
typedef int32_t(IPC_CALL* IPC_SendFn)(uint32_t connection, const void* buffer, uint32_t count, uint32_t timeoutMs);

/* Counts one more user of the transport in this process. Returns 1. */
IPC_API uint32_t IPC_CALL IPC_Init(void);
/* Counts one user less; the last one stops every server and closes every
 * connection still open. An IPC_Done without a matching IPC_Init does
 * nothing. Returns 1. */
IPC_API uint32_t IPC_CALL IPC_Done(void);
/* The transport's version, non-zero. */
IPC_API uint32_t IPC_CALL IPC_GetVersion(void);

/* Server handle, or 0 when the name is refused or taken. A name is one
 * entry of the server directory: empty, ".", "..", a '/' or '\\' or a name
 * too long for a socket address (on Windows: a pipe name of more than 256
 * characters) is refused. */
IPC_API uint32_t IPC_CALL IPC_ServerStart(const char* name);
/* Stops the server at once: its waiters wake and get 0, and the handle is
 * gone. Returns 1, or 0 for a handle that names no server. */
IPC_API uint32_t IPC_CALL IPC_ServerStop(uint32_t server);
/* Connection handle of the next client, or 0 when none came within the
 * timeout or the server was stopped. */
IPC_API uint32_t IPC_CALL IPC_ServerWaitForConnection(uint32_t server, uint32_t timeoutMs);
/* Waits up to the timeout for the server to appear; connection handle or 0. */
IPC_API uint32_t IPC_CALL IPC_Connect(const char* name, uint32_t timeoutMs);
/* Closes the connection; a transfer blocked on it wakes and gets -1. Returns
 * 1, or 0 for a handle that names no open connection. */
IPC_API uint32_t IPC_CALL IPC_CloseConnection(uint32_t connection);
/* Receives exactly count bytes within the timeout; a transfer result. */
IPC_API int32_t IPC_CALL IPC_Recv(uint32_t connection, void* buffer, uint32_t count, uint32_t timeoutMs);
/* Sends exactly count bytes within the timeout; a transfer result. */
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
