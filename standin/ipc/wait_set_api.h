/*
 * A service-side facility of the stand-in transport, beyond the interface
 * that the client library binds: one thread waits on many connections at
 * once, so an idle connection costs its server neither a thread nor
 * wake-ups.
 *
 * A connection added to a wait set is armed: a wait reports it once, when
 * bytes have arrived on it or it was closed (by the peer or here), and it
 * then stays out of later reports until it is added again. A reported
 * connection is read with IPC_Recv as usual. Every function may be called
 * from several threads at once; one thread waits on a set at a time.
 */
#ifndef VEMO_IPC_WAIT_SET_API_H
#define VEMO_IPC_WAIT_SET_API_H

#include "transport/ipc_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A wait without a time limit, for IPC_WaitSetWait. */
#define IPC_WAIT_FOREVER 0xFFFFFFFFu

/* A new, empty wait set's handle, or 0 when none could be made. */
IPC_API uint32_t IPC_CALL IPC_WaitSetCreate(void);
/* Wakes the set's waiter for good and forgets the set. Returns 1, or 0 for
 * a handle that names no set. */
IPC_API uint32_t IPC_CALL IPC_WaitSetDestroy(uint32_t set);
/* Arms connection in the set, adding it when it is not yet a member.
 * Returns 1, or 0 when the set or the connection is unknown or the
 * connection cannot be armed (it is being received on, or belongs to
 * another set). */
IPC_API uint32_t IPC_CALL IPC_WaitSetAdd(uint32_t set, uint32_t connection);
/* Takes connection out of the set. Returns 1, or 0 when it was no member.
 * A wait that runs meanwhile may still report it once. */
IPC_API uint32_t IPC_CALL IPC_WaitSetRemove(uint32_t set, uint32_t connection);
/* Waits up to timeoutMs (IPC_WAIT_FOREVER: without limit) until armed
 * connections are ready or the set is woken, and stores up to capacity of
 * their handles in ready. Returns how many it stored (each now disarmed),
 * 0 when the time passed or the set was woken, -1 for a destroyed or unknown
 * set or a bad argument. */
IPC_API int32_t IPC_CALL IPC_WaitSetWait(uint32_t set, uint32_t* ready, uint32_t capacity, uint32_t timeoutMs);
/* Makes the set's current or next wait return at once. Returns 1, or 0 for
 * an unknown set. */
IPC_API uint32_t IPC_CALL IPC_WaitSetWake(uint32_t set);

/* Takes what has arrived on connection, up to count bytes, waiting up to
 * timeoutMs (0: not at all) for a first byte: the number of bytes taken; -2
 * when nothing arrived in time; -1 when the connection is unusable or
 * unknown; 0 for a bad argument. Unlike IPC_Recv, a take of part of what a
 * caller wants leaves the stream in step, so one thread can gather frames
 * and blocks from many connections piece by piece. */
IPC_API int32_t IPC_CALL IPC_RecvAvailable(uint32_t connection, void* buffer, uint32_t count, uint32_t timeoutMs);
/* The process id of the peer on connection, or 0 when it cannot be told. */
IPC_API uint32_t IPC_CALL IPC_ConnectionPeerProcess(uint32_t connection);

#ifdef __cplusplus
}
#endif

#endif /* VEMO_IPC_WAIT_SET_API_H */
