/*
 * VemoClient: the library through which a component of the suite is driven
 * by the Vemo service, reports to it and reaches files through it.
 *
 * Results. Every export returns a 32-bit value. The lifecycle and report
 * exports return 1 when the work was done (for a report: the service took
 * the message) and 0 when it was not. Not being driven by a service is no
 * error of the component: until the service has attached, every report
 * simply returns 0 and sends nothing, so a component needs no guard around
 * its reports. The remote file exports return the value the service put
 * into its reply, or their failure value (0, or VEMO_IO_FAILED for
 * VemoClientIOAccess, VemoClientIOGetFileSize, VemoClientIOSetFilePointer
 * and VemoClientIOCreateFile); a service that answers with that same value
 * cannot be told apart from a failed request.
 *
 * Attaching. The service attaches a component only while a callback of
 * kind VEMO_CALLBACK_ATTACH is registered: without one the library ignores
 * the attach command, never connects to the service, and every report keeps
 * returning 0. Register it before VemoClientInit:
 *
 *   VemoClientRegisterClientCallback(VEMO_CALLBACK_ATTACH, on_attach);
 *   VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, on_stop);
 *   if (VemoClientInit(42, NULL)) {           (name from /ipcservname=)
 *       ... wait for on_attach ...
 *       VemoClientSendStatusEx(5, 40);
 *   }
 *   VemoClientDone();                          (also after a failed init)
 *
 * Threads. The exports may be called from any of the component's threads;
 * callbacks run on the library's one worker thread, one at a time. Reports
 * and file requests wait for each other: one request is on the wire at a
 * time, each waiting up to 30 s for every step of its exchange.
 *
 * Calling convention: every export and every routine the component hands
 * the library uses VEMO_CALL, which is cdecl on 32-bit Windows (and the
 * platform's default elsewhere).
 *
 * The header is plain C89 and builds with MSVC; its structures have their
 * own packing, whatever the component's compiler options.
 */
#ifndef VEMO_CLIENT_H
#define VEMO_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VEMO_CLIENT_BUILD)
#define VEMO_API __declspec(dllexport)
#else
#define VEMO_API __declspec(dllimport)
#endif
/* The one calling convention of the interface. The suite's transport and
 * the service's side are built with the same one. */
#define VEMO_CALL __cdecl
#else
#if defined(VEMO_CLIENT_BUILD)
#define VEMO_API __attribute__((visibility("default")))
#else
#define VEMO_API
#endif
#define VEMO_CALL
#endif

/* Layout checks at compile time, in whatever language level includes us. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define VEMO_LAYOUT_CHECK(condition, name) static_assert(condition, #name)
#elif defined(__cplusplus) && defined(_MSC_VER) && _MSC_VER >= 1600
#define VEMO_LAYOUT_CHECK(condition, name) static_assert(condition, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VEMO_LAYOUT_CHECK(condition, name) _Static_assert(condition, #name)
#else
#define VEMO_LAYOUT_CHECK(condition, name) typedef char name[(condition) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Callback kinds -------------------------------------------------------
 * The kind a routine is registered under with
 * VemoClientRegisterClientCallback. Kinds 1 to 8 belong to the service's
 * commands (command code 0xFF220000 + kind); 9, 10 and 11 to the worker
 * thread. Every callback runs on the worker thread; while it runs no other
 * command is read. It must not call VemoClientDone. */

/* The service attached the component: after the library stored the task
 * name and the alert table and connected to the service. Also what makes
 * the component attachable at all (see Attaching, above). Second argument:
 * the attach record. */
#define VEMO_CALLBACK_ATTACH 1
/* The service asks the component to stop, called before the component
 * counts as detached; the worker thread ends after it. */
#define VEMO_CALLBACK_STOP 2
/* Commands the library passes on unchanged: what they mean and what their
 * data hold is agreed between the component and the service. */
#define VEMO_CALLBACK_COMMAND_3 3
#define VEMO_CALLBACK_COMMAND_4 4
/* Registering kind 5 succeeds but the routine is never called: the library
 * answers the service's status query itself, with the last status. */
#define VEMO_CALLBACK_STATUS_QUERY 5
#define VEMO_CALLBACK_COMMAND_6 6
#define VEMO_CALLBACK_COMMAND_7 7
#define VEMO_CALLBACK_COMMAND_8 8
/* Once when the worker thread starts, before it waits for the service.
 * Both arguments 0. */
#define VEMO_CALLBACK_WORKER_START 9
/* Once when the worker thread ends. Both arguments 0. */
#define VEMO_CALLBACK_WORKER_END 10
/* After a connection from the service ended and the component counts as
 * detached. Both arguments 0. */
#define VEMO_CALLBACK_CONNECTION_END 11

/* A component's routine for one callback kind. connection is the service's
 * connection the command came on (0 for kinds 9 to 11); it stays open after
 * the routine returns, and the routine may exchange its own data on it with
 * VemoClientRecvDataFromVemo and VemoClientSendDataToVemo. data is the
 * command's message record, or null when the command came without one; it
 * is released as soon as the routine returns, so copy what you keep. The
 * result is ignored. */
typedef uint32_t(VEMO_CALL* VemoClientCallback)(uint32_t connection, const void* data);

/* The component's allocator for blocks the library hands back to it (the
 * reply of a custom command), and its matching release routine, which the
 * library stores but never calls. */
typedef void*(VEMO_CALL* VemoAllocProc)(uint32_t size);
typedef void(VEMO_CALL* VemoFreeProc)(void* block);

/* ---- Status values --------------------------------------------------------
 * The status codes themselves are agreed between the component and the
 * service. The library treats four of them specially in its final report
 * (VemoClientDone): a last status of 3, 4 or 9 is reported as it is; any
 * other last status, or none, is replaced by 2. */
#define VEMO_STATUS_FINAL_DEFAULT 2u
#define VEMO_STATUS_FINAL_KEPT_3 3u
#define VEMO_STATUS_FINAL_KEPT_4 4u
#define VEMO_STATUS_FINAL_KEPT_9 9u
/* A percentage for VemoClientSendStatusEx that sends none (any value above
 * 100 does). */
#define VEMO_PERCENTAGE_NONE 0xFFFFFFFFu

/* ---- File constants -------------------------------------------------------
 * The library passes these values to the service unchanged; they are the
 * values of the Windows file interface, which the service reads them by. */

/* The failure value of the four file exports that fail with all bits set;
 * also the file handle that names no file. */
#define VEMO_IO_FAILED 0xFFFFFFFFu

/* pathContext, the first argument of every export that names a path: the
 * library gives it no meaning and sends it unchanged. 0 is what the
 * stand-in service expects (it ignores the value). */
#define VEMO_IO_PATH_CONTEXT_DEFAULT 0u

/* desiredAccess of VemoClientIOCreateFile, or-ed together. */
#define VEMO_IO_GENERIC_READ 0x80000000u
#define VEMO_IO_GENERIC_WRITE 0x40000000u

/* shareMode of VemoClientIOCreateFile, or-ed together (0: not shared). */
#define VEMO_IO_SHARE_READ 0x00000001u
#define VEMO_IO_SHARE_WRITE 0x00000002u
#define VEMO_IO_SHARE_DELETE 0x00000004u

/* creationDisposition of VemoClientIOCreateFile. */
#define VEMO_IO_CREATE_NEW 1u
#define VEMO_IO_CREATE_ALWAYS 2u
#define VEMO_IO_OPEN_EXISTING 3u
#define VEMO_IO_OPEN_ALWAYS 4u
#define VEMO_IO_TRUNCATE_EXISTING 5u

/* flagsAndAttributes of VemoClientIOCreateFile, and fileAttributes of a
 * listed entry. */
#define VEMO_IO_ATTRIBUTE_DIRECTORY 0x00000010u
#define VEMO_IO_ATTRIBUTE_NORMAL 0x00000080u

/* moveMethod of VemoClientIOSetFilePointer. */
#define VEMO_IO_FILE_BEGIN 0u
#define VEMO_IO_FILE_CURRENT 1u
#define VEMO_IO_FILE_END 2u

/* mode of VemoClientIOAccess. The library sends it unchanged; these are the
 * modes the stand-in service understands, and VemoClientIOAccess returns 0
 * when the path allows the mode. */
#define VEMO_IO_ACCESS_EXISTS 0u
#define VEMO_IO_ACCESS_WRITE 2u
#define VEMO_IO_ACCESS_READ 4u
#define VEMO_IO_ACCESS_READ_WRITE 6u

/* ---- Structures that cross the exports ------------------------------------ */

#pragma pack(push, 8)

typedef struct VemoFileTime {
    uint32_t low;
    uint32_t high;
} VemoFileTime;

/* Same layout as the Windows find-data structure (320 bytes). A listed entry
 * writes fileAttributes, fileSizeHigh, fileSizeLow and fileName (with its
 * NUL, never beyond its 260 bytes) only, each only when the service sent
 * it: clear the structure yourself if stale members would mislead you. */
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

#pragma pack(pop)

VEMO_LAYOUT_CHECK(sizeof(VemoFindData) == 320, vemo_find_data_size);
VEMO_LAYOUT_CHECK(offsetof(VemoFindData, creationTime) == 4, vemo_find_data_creation_time);
VEMO_LAYOUT_CHECK(offsetof(VemoFindData, lastAccessTime) == 12, vemo_find_data_last_access_time);
VEMO_LAYOUT_CHECK(offsetof(VemoFindData, lastWriteTime) == 20, vemo_find_data_last_write_time);
VEMO_LAYOUT_CHECK(offsetof(VemoFindData, fileSizeHigh) == 28, vemo_find_data_size_high);
VEMO_LAYOUT_CHECK(offsetof(VemoFindData, fileSizeLow) == 32, vemo_find_data_size_low);
VEMO_LAYOUT_CHECK(offsetof(VemoFindData, reserved0) == 36, vemo_find_data_reserved0);
VEMO_LAYOUT_CHECK(offsetof(VemoFindData, fileName) == 44, vemo_find_data_file_name);
VEMO_LAYOUT_CHECK(offsetof(VemoFindData, alternateFileName) == 304, vemo_find_data_alternate_name);

/* ---- Lifecycle -------------------------------------------------------------
 * VemoClientInit (or VemoClientInitEx) once, then any other export, then
 * VemoClientDone once, also after a failed init. Init and done are called
 * from the component's own threads, never from a callback. */

/* Loads the suite's transport, starts the component's server under
 * serverName (or, when it is null or empty, under the value of the
 * /ipcservname= switch of the process's command line) and the worker thread,
 * then returns without waiting for the service. 1 on success; 0 when the
 * transport cannot be loaded or lacks a function, no server name was found,
 * the server or the thread could not be started, or the library is
 * initialised already. After a 0 call VemoClientDone before trying again. */
VEMO_API uint32_t VEMO_CALL VemoClientInit(uint32_t componentId, const char* serverName);

/* As VemoClientInit, and first stores allocProc and freeProc for the replies
 * of VemoClientSendCustomCommand. They stay stored until VemoClientDone,
 * also when the init fails. */
VEMO_API uint32_t VEMO_CALL VemoClientInitEx(uint32_t componentId, const char* serverName, VemoAllocProc allocProc,
                                             VemoFreeProc freeProc);

/* Reports the final status (see Status values) when connected to the
 * service, closes that connection, waits without a time limit for the worker
 * thread to finish the command or callback at hand and end, stops the server
 * and releases the transport; also after a failed init. The component's
 * other threads must have left the exports first. Never from a callback. 1;
 * 0 only when an unexpected failure ended it on the way. */
VEMO_API uint32_t VEMO_CALL VemoClientDone(void);

/* 1 while the service has the component attached, else 0 (also before init
 * and after the service stopped the component or its connection ended). */
VEMO_API uint32_t VEMO_CALL VemoClientIsComponentWorksWithVemo(void);

/* Copies the task name the service gave at the attach, with its NUL, into
 * buffer256, which must hold 256 bytes; an empty string before any attach.
 * A null buffer is allowed and does nothing. */
VEMO_API void VEMO_CALL VemoClientGetTaskName(char* buffer256);

/* Stores routine for kind (VEMO_CALLBACK_ATTACH to
 * VEMO_CALLBACK_CONNECTION_END); a null routine empties the slot. 1, or 0
 * for any other kind, which changes nothing. Allowed at any time, from any
 * thread, also before VemoClientInit; takes effect from the next command. A
 * routine stays registered across VemoClientDone. */
VEMO_API uint32_t VEMO_CALL VemoClientRegisterClientCallback(int32_t kind, VemoClientCallback routine);

/* ---- Reports ---------------------------------------------------------------
 * Each returns 1 when the service took the message, 0 when it was not sent
 * (not attached, or refused or timed out on the way). */

/* Reports status; the library keeps it as the last status, also when the
 * report was not sent, and answers the service's status queries with it. */
VEMO_API uint32_t VEMO_CALL VemoClientSendStatus(uint32_t status);
/* As VemoClientSendStatus, with a percentage of 0 to 100; a greater value
 * (VEMO_PERCENTAGE_NONE) sends none. */
VEMO_API uint32_t VEMO_CALL VemoClientSendStatusEx(uint32_t status, uint32_t percentage);
VEMO_API uint32_t VEMO_CALL VemoClientSendStatistics(const char* text);
/* Raises the alert whose number is alertNumber (the low 16 bits of an id the
 * service listed at the attach). 0 without any traffic unless the service
 * enabled that alert. */
VEMO_API uint32_t VEMO_CALL VemoClientSendAlert(uint32_t alertNumber, const char* text);
/* Reports an event with a value, stamped with the local time. */
VEMO_API uint32_t VEMO_CALL VemoClientSendEvent(const char* text, uint32_t value);
/* Sends the command name with size bytes of data (none when data is null or
 * size 0) and waits for the service's reply: no time limit of its own, it
 * ends with the reply, a broken connection or the service's stop command.
 * Every other report and file request waits meanwhile. Needs
 * VemoClientInitEx; 0 without it, with a null reply or replySize, or an
 * empty name. 1 when the service replied. Only on 1 with a non-empty reply
 * are *replySize (its size) and *reply (a block from allocProc, which the
 * component then owns, or null when allocProc gave none) written; otherwise
 * both keep their contents. */
VEMO_API uint32_t VEMO_CALL VemoClientSendCustomCommand(const char* name, const void* data, uint32_t size, void** reply,
                                                        uint32_t* replySize);
/* Asks the service to restart the component; value is passed on. */
VEMO_API uint32_t VEMO_CALL VemoClientNeedRestart(uint32_t value);
/* Hands the service a settings block (null: a message without one). */
VEMO_API uint32_t VEMO_CALL VemoClientUpdateSettings(const void* block, uint32_t size);
/* Asks the service to quarantine the file at path; secondText may be null.
 * 0 for a null or empty path, without traffic. */
VEMO_API uint32_t VEMO_CALL VemoClientPlaceFileToQuarantine(const char* path, const char* secondText);
/* Do nothing and return 1, at any time. */
VEMO_API uint32_t VEMO_CALL VemoClientSendCommand(void);
VEMO_API uint32_t VEMO_CALL VemoClientWriteReportStr(void);

/* Raw transfers on a connection (typically the one a callback was given),
 * waiting up to timeoutMs. The transport's result unchanged: the byte count,
 * -2 on timeout, 0 or -1 on failure; 0 when the library is not initialised.
 * They take no lock: a component using one connection from several threads
 * orders its own transfers. */
VEMO_API int32_t VEMO_CALL VemoClientRecvDataFromVemo(uint32_t connection, void* buffer, uint32_t count,
                                                      uint32_t timeoutMs);
VEMO_API int32_t VEMO_CALL VemoClientSendDataToVemo(uint32_t connection, const void* buffer, uint32_t count,
                                                    uint32_t timeoutMs);

/* ---- Remote file access through the service --------------------------------
 * Each export is one request that the service carries out and answers.
 * Before the first attach and after VemoClientDone each returns its failure
 * value at once. Out-parameters are written only as said; on failure they
 * keep their contents. Paths are narrow texts whose syntax the component
 * and the service agree on; a null path sends none. A reply is taken only
 * up to what its request can bring back: for a read, the count asked for
 * plus 64 KiB for the reply's other fields, for every other request 64 KiB;
 * a reply announced larger is declined and the export fails. */

/* The service's result: 0 on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOLockFolder(uint32_t pathContext, const char* path);
VEMO_API uint32_t VEMO_CALL VemoClientIOUnLockFolder(uint32_t pathContext, const char* path);
VEMO_API uint32_t VEMO_CALL VemoClientIOCreateDirectory(uint32_t pathContext, const char* path);
/* Whether path allows mode (VEMO_IO_ACCESS_*): the service's result, 0 when
 * allowed; VEMO_IO_FAILED on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOAccess(uint32_t pathContext, const char* path, uint32_t mode);
/* Opens or creates a file (VEMO_IO_GENERIC_*, VEMO_IO_SHARE_*,
 * VEMO_IO_CREATE_NEW to VEMO_IO_TRUNCATE_EXISTING, VEMO_IO_ATTRIBUTE_*).
 * The service's file handle for the exports below; VEMO_IO_FAILED on
 * failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOCreateFile(uint32_t pathContext, const char* path, uint32_t desiredAccess,
                                                   uint32_t shareMode, uint32_t creationDisposition,
                                                   uint32_t flagsAndAttributes);
/* The file's size (32 bits, no high part); VEMO_IO_FAILED on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOGetFileSize(uint32_t file);
/* Moves the position by distance from VEMO_IO_FILE_BEGIN, _CURRENT or _END.
 * The new position; VEMO_IO_FAILED on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOSetFilePointer(uint32_t file, int32_t distance, uint32_t moveMethod);
/* Reads at most count bytes into buffer, which must hold count bytes; never
 * writes more. On a non-zero result *bytesRead (when bytesRead is not null)
 * holds the bytes delivered. 0 on failure, also when the service's result
 * is 0, and then nothing is copied or written. */
VEMO_API uint32_t VEMO_CALL VemoClientIOReadFile(uint32_t file, void* buffer, uint32_t count, uint32_t* bytesRead);
/* Writes count bytes of data. The service's result (0 on failure); when the
 * service answered with a byte count, *bytesWritten (when not null) holds
 * it, whatever the result. */
VEMO_API uint32_t VEMO_CALL VemoClientIOWriteFile(uint32_t file, const void* data, uint32_t count,
                                                  uint32_t* bytesWritten);
/* The service's result: 0 on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOCloseHandle(uint32_t file);
/* Starts listing the entries that searchPath names (for the stand-in
 * service: a folder and a name pattern, "reports\*.txt") and writes the first
 * into *findData. The service's search handle; 0 on failure, when nothing
 * matched or findData is null, and then *findData is untouched. */
VEMO_API uint32_t VEMO_CALL VemoClientIOFindFirstFile(uint32_t pathContext, const char* searchPath,
                                                      VemoFindData* findData);
/* Writes the next entry into *findData. 1 when an entry was delivered; 0 at
 * the end of the listing or on failure (not told apart), and then *findData
 * is untouched. */
VEMO_API uint32_t VEMO_CALL VemoClientIOFindNextFile(uint32_t search, VemoFindData* findData);
/* Ends the listing. The service's result: 0 on failure. */
VEMO_API uint32_t VEMO_CALL VemoClientIOFindClose(uint32_t search);

#ifdef __cplusplus
}
#endif

#endif /* VEMO_CLIENT_H */
