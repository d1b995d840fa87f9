/*
 * VemoClient: the library through which a component of the suite is driven
 * by the Vemo service and reports to it.
 *
 * Lifecycle and reports return 1 for success and 0 for failure. The remote
 * file exports return the value the service put into its reply, or their
 * failure value (0, or 0xFFFFFFFF for VemoClientIOAccess,
 * VemoClientIOGetFileSize, VemoClientIOSetFilePointer and
 * VemoClientIOCreateFile). Not being driven by a service is no error: until
 * the service attaches, every report simply returns 0.
 *
 *   VemoClientRegisterClientCallback(2, on_stop);
 *   if (VemoClientInit(42, NULL)) {           // name from /ipcservname=
 *       VemoClientSendStatusEx(5, 40);
 *       ...
 *   }
 *   VemoClientDone();                          // also after a failed init
 */
#ifndef VEMO_CLIENT_H
#define VEMO_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(VEMO_CLIENT_BUILD)
#    define VEMO_API __declspec(dllexport)
#  else
#    define VEMO_API __declspec(dllimport)
#  endif
#  define VEMO_CALL __cdecl
#else
#  if defined(VEMO_CLIENT_BUILD)
#    define VEMO_API __attribute__((visibility("default")))
#  else
#    define VEMO_API
#  endif
#  define VEMO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A component's routine for one callback kind (1 to 11). The first argument
 * is the inbound connection a command came on (0 for kinds 9 to 11), the
 * second the command's message record or null; the record is released as
 * soon as the callback returns. The result is ignored. */
typedef uint32_t (VEMO_CALL *VemoClientCallback)(uint32_t connection, const void* data);

/* The component's allocator for blocks the library hands back to it. */
typedef void* (VEMO_CALL *VemoAllocProc)(uint32_t size);
typedef void  (VEMO_CALL *VemoFreeProc)(void* block);

typedef struct VemoFileTime {
    uint32_t low;
    uint32_t high;
} VemoFileTime;

/* Same layout as the Windows find-data structure (320 bytes). The directory
 * search writes fileAttributes, fileSizeHigh, fileSizeLow and fileName only. */
typedef struct VemoFindData {
    uint32_t fileAttributes;
    VemoFileTime creationTime;
    VemoFileTime lastAccessTime;
    VemoFileTime lastWriteTime;
    uint32_t fileSizeHigh;
    uint32_t fileSizeLow;
    uint32_t reserved0;
    uint32_t reserved1;
    char fileName[260];
    char alternateFileName[14];
} VemoFindData;

#ifdef __cplusplus
static_assert(sizeof(VemoFindData) == 320, "VemoFindData must match the Windows find data");
static_assert(offsetof(VemoFindData, creationTime) == 4, "layout");
static_assert(offsetof(VemoFindData, lastAccessTime) == 12, "layout");
static_assert(offsetof(VemoFindData, lastWriteTime) == 20, "layout");
static_assert(offsetof(VemoFindData, fileSizeHigh) == 28, "layout");
static_assert(offsetof(VemoFindData, fileSizeLow) == 32, "layout");
static_assert(offsetof(VemoFindData, reserved0) == 36, "layout");
static_assert(offsetof(VemoFindData, fileName) == 44, "layout");
static_assert(offsetof(VemoFindData, alternateFileName) == 304, "layout");
#else
typedef char vemo_find_data_size_check[sizeof(VemoFindData) == 320 ? 1 : -1];
#endif

/* ---- Lifecycle ---------------------------------------------------------- */

/* Loads the transport, starts the component's server under serverName (or,
 * when it is null or empty, under the value of the /ipcservname= switch) and
 * the worker thread. 1 on success, 0 on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientInit(uint32_t componentId, const char* serverName);

/* As VemoClientInit, also storing the allocator used for custom command
 * replies. The allocator stays stored until VemoClientDone. */
VEMO_API uint32_t VEMO_CALL VemoClientInitEx(uint32_t componentId, const char* serverName,
                                            VemoAllocProc allocProc, VemoFreeProc freeProc);

/* Reports the final status, stops the worker thread and the server and
 * releases the transport; also after a failed init. Never from a callback.
 * 1; 0 when it failed on the way. */
VEMO_API uint32_t VEMO_CALL VemoClientDone(void);

/* 1 while the service has the component attached, else 0. */
VEMO_API uint32_t VEMO_CALL VemoClientIsComponentWorksWithVemo(void);

/* Copies the task name the service gave (empty before an attach) into a
 * buffer of 256 bytes; a null buffer is allowed. */
VEMO_API void VEMO_CALL VemoClientGetTaskName(char* buffer256);

/* Stores routine for kind 1 to 11 (null empties the slot). 1, or 0 for any
 * other kind. Allowed at any time, also before VemoClientInit. */
VEMO_API uint32_t VEMO_CALL VemoClientRegisterClientCallback(int32_t kind, VemoClientCallback routine);

/* ---- Reports: each returns 1 when the service took the message ---------- */

VEMO_API uint32_t VEMO_CALL VemoClientSendStatus(uint32_t status);
/* percentage 0 to 100, or any greater value for none. */
VEMO_API uint32_t VEMO_CALL VemoClientSendStatusEx(uint32_t status, uint32_t percentage);
VEMO_API uint32_t VEMO_CALL VemoClientSendStatistics(const char* text);
/* 0 without traffic unless the service enabled alert alertNumber. */
VEMO_API uint32_t VEMO_CALL VemoClientSendAlert(uint32_t alertNumber, const char* text);
VEMO_API uint32_t VEMO_CALL VemoClientSendEvent(const char* text, uint32_t value);
/* Needs VemoClientInitEx. On 1 with a non-empty reply, *reply is a block from
 * allocProc (or null when it gave none) and *replySize its size; otherwise
 * both keep their contents. */
VEMO_API uint32_t VEMO_CALL VemoClientSendCustomCommand(const char* name, const void* data, uint32_t size,
                                                       void** reply, uint32_t* replySize);
VEMO_API uint32_t VEMO_CALL VemoClientNeedRestart(uint32_t value);
VEMO_API uint32_t VEMO_CALL VemoClientUpdateSettings(const void* block, uint32_t size);
VEMO_API uint32_t VEMO_CALL VemoClientPlaceFileToQuarantine(const char* path, const char* secondText);
/* Do nothing and return 1. */
VEMO_API uint32_t VEMO_CALL VemoClientSendCommand(void);
VEMO_API uint32_t VEMO_CALL VemoClientWriteReportStr(void);

/* Raw transfers on a connection (typically the one a callback was given).
 * The transport's result unchanged: the byte count, -2 on timeout, 0 or -1 on
 * failure; 0 when the library is not initialised. */
VEMO_API int32_t VEMO_CALL VemoClientRecvDataFromVemo(uint32_t connection, void* buffer, uint32_t count,
                                                     uint32_t timeoutMs);
VEMO_API int32_t VEMO_CALL VemoClientSendDataToVemo(uint32_t connection, const void* buffer, uint32_t count,
                                                   uint32_t timeoutMs);

/* ---- Remote file access through the service ----------------------------- */

VEMO_API uint32_t VEMO_CALL VemoClientIOLockFolder(uint32_t pathContext, const char* path);
VEMO_API uint32_t VEMO_CALL VemoClientIOUnLockFolder(uint32_t pathContext, const char* path);
VEMO_API uint32_t VEMO_CALL VemoClientIOCreateDirectory(uint32_t pathContext, const char* path);
/* 0xFFFFFFFF on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOAccess(uint32_t pathContext, const char* path, uint32_t mode);
/* The service's file handle; 0xFFFFFFFF on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOCreateFile(uint32_t pathContext, const char* path, uint32_t desiredAccess,
                                                  uint32_t shareMode, uint32_t creationDisposition,
                                                  uint32_t flagsAndAttributes);
/* 0xFFFFFFFF on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOGetFileSize(uint32_t file);
/* The new position; 0xFFFFFFFF on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOSetFilePointer(uint32_t file, int32_t distance, uint32_t moveMethod);
/* Never writes more than count bytes into buffer. */
VEMO_API uint32_t VEMO_CALL VemoClientIOReadFile(uint32_t file, void* buffer, uint32_t count, uint32_t* bytesRead);
VEMO_API uint32_t VEMO_CALL VemoClientIOWriteFile(uint32_t file, const void* data, uint32_t count,
                                                 uint32_t* bytesWritten);
VEMO_API uint32_t VEMO_CALL VemoClientIOCloseHandle(uint32_t file);
/* The service's search handle, 0 on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOFindFirstFile(uint32_t pathContext, const char* searchPath,
                                                     VemoFindData* findData);
/* 1 when an entry was delivered, else 0. */
VEMO_API uint32_t VEMO_CALL VemoClientIOFindNextFile(uint32_t search, VemoFindData* findData);
VEMO_API uint32_t VEMO_CALL VemoClientIOFindClose(uint32_t search);

#ifdef __cplusplus
}
#endif

#endif /* VEMO_CLIENT_H */
