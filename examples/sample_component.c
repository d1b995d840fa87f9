/*
 * A sample component: everything a component does with the library, from
 * start to stop. The service starts it with /ipcservname=<name>; it reports
 * its progress, raises alerts, asks the service a question, works with a
 * file through the service and ends when the service stops it.
 *
 * It uses every export except VemoClientInit (VemoClientInitEx does its work
 * and more), VemoClientSendCommand and VemoClientWriteReportStr (which do
 * nothing) and the raw transfers VemoClientRecvDataFromVemo and
 * VemoClientSendDataToVemo (which need a service that exchanges its own
 * bytes inside a command).
 *
 * Exit status: 0 after a clean stop, 1 when the library could not start,
 * 2 when the service never attached.
 */
#include "vemo_client.h"
#include "vemo_record.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
static void pause_ms(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
static void pause_ms(unsigned ms)
{
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}
#endif

#define COMPONENT_ID 4711u
#define ALERT_THREAT 5u  /* enabled by the service in the demo */
#define ALERT_VERBOSE 6u /* listed but disabled: never sent */

/* The convention of the routines the library calls: VEMO_CALL here. A
 * Windows component may declare them __stdcall (CALLBACK) by habit, and the
 * library calls them correctly either way; the build of this sample with
 * SAMPLE_ROUTINE=__stdcall shows it, and needs the casts where they are
 * handed over. */
#ifndef SAMPLE_ROUTINE
#define SAMPLE_ROUTINE VEMO_CALL
#endif

/* Callbacks run on the library's worker thread. */
static atomic_int attached_flag;
static atomic_int stop_flag;

/* The attach record: the task name and the alerts the service listed. */
static uint32_t SAMPLE_ROUTINE on_attach(uint32_t connection, const void* data)
{
    VemoRecordField list, entry;
    const void* alerts = NULL;
    unsigned listed = 0, enabled = 0;
    char task[256] = "";
    int more;
    (void)connection;
    vemo_record_get_text(data, VEMO_TAG_ATTACH_TASK_NAME, task, sizeof task);
    if (vemo_record_find(data, VEMO_TAG_ATTACH_ALERT_LIST, &list)) alerts = vemo_record_nested(&list);
    for (more = vemo_record_find(alerts, VEMO_TAG_ALERT_LIST_ENTRY, &entry); more;
         more = vemo_record_find_next(alerts, VEMO_TAG_ALERT_LIST_ENTRY, &entry)) {
        uint32_t on = 0;
        ++listed;
        if (vemo_record_get_u32(vemo_record_nested(&entry), VEMO_TAG_ALERT_ENABLED, &on) && on) ++enabled;
    }
    printf("[component] attach for task \"%s\": %u alerts listed, %u enabled\n", task, listed, enabled);
    fflush(stdout);
    atomic_store(&attached_flag, 1);
    return 0;
}

static uint32_t SAMPLE_ROUTINE on_stop(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    atomic_store(&stop_flag, 1);
    return 0;
}

/* A forwarded command's text, copied out: the record is gone after the
 * callback returns. */
static uint32_t SAMPLE_ROUTINE on_forwarded(uint32_t connection, const void* data)
{
    char text[256];
    (void)connection;
    if (vemo_record_get_text(data, VEMO_TAG_FORWARDED_TEXT, text, sizeof text))
        printf("[component] forwarded command 3: \"%s\"\n", text);
    else
        printf("[component] forwarded command 3 %s\n", data ? "without a text" : "without data");
    fflush(stdout);
    return 0;
}

static void* SAMPLE_ROUTINE allocate(uint32_t size) { return malloc(size); }
static void SAMPLE_ROUTINE release(void* block) { free(block); }

static int wait_for(atomic_int* flag, unsigned seconds)
{
    for (unsigned waited = 0; waited < seconds * 10; ++waited) {
        if (atomic_load(flag)) return 1;
        pause_ms(100);
    }
    return atomic_load(flag);
}

/* Writes a report through the service, reads it back and lists its folder. */
static int work_with_files(void)
{
    static const char text[] = "scanned 1200 files, 1 threat\n";
    char back[sizeof text] = {0};
    uint32_t written = 0, read = 0;

    const uint32_t where = VEMO_IO_PATH_CONTEXT_DEFAULT;
    VemoClientIOCreateDirectory(where, "reports");
    /* Nobody else writes into the folder while the report is made. */
    VemoClientIOLockFolder(where, "reports");
    uint32_t file = VemoClientIOCreateFile(where, "reports/scan.txt", VEMO_IO_GENERIC_WRITE, 0, VEMO_IO_CREATE_ALWAYS,
                                           VEMO_IO_ATTRIBUTE_NORMAL);
    VemoClientIOUnLockFolder(where, "reports");
    if (file == VEMO_IO_FAILED) return 0;
    VemoClientIOWriteFile(file, text, (uint32_t)(sizeof text - 1), &written);
    VemoClientIOCloseHandle(file);

    if (VemoClientIOAccess(where, "reports/scan.txt", VEMO_IO_ACCESS_READ) != 0) return 0;
    file = VemoClientIOCreateFile(where, "reports/scan.txt", VEMO_IO_GENERIC_READ, VEMO_IO_SHARE_READ,
                                  VEMO_IO_OPEN_EXISTING, VEMO_IO_ATTRIBUTE_NORMAL);
    if (file == VEMO_IO_FAILED) return 0;
    uint32_t size = VemoClientIOGetFileSize(file);
    VemoClientIOSetFilePointer(file, 0, VEMO_IO_FILE_BEGIN);
    VemoClientIOReadFile(file, back, (uint32_t)(sizeof back - 1), &read);
    VemoClientIOCloseHandle(file);
    int same = written == sizeof text - 1 && size == written && read == written && memcmp(back, text, read) == 0;
    printf("[component] wrote %u bytes, read back %u: %s\n", (unsigned)written, (unsigned)read,
           same ? "same" : "DIFFERENT");

    VemoFindData entry;
    memset(&entry, 0, sizeof entry);
    uint32_t search = VemoClientIOFindFirstFile(where, "reports/*", &entry);
    if (search != 0) {
        do {
            printf("[component] listed %s (%u bytes)\n", entry.fileName, (unsigned)entry.fileSizeLow);
        } while (VemoClientIOFindNextFile(search, &entry));
        VemoClientIOFindClose(search);
    }
    fflush(stdout);
    return same;
}

int main(void)
{
    /* Without an attach callback the library ignores the service's attach. */
    VemoClientRegisterClientCallback(VEMO_CALLBACK_ATTACH, (VemoClientCallback)on_attach);
    VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, (VemoClientCallback)on_stop);
    VemoClientRegisterClientCallback(VEMO_CALLBACK_COMMAND_3, (VemoClientCallback)on_forwarded);

    /* The server name comes from the /ipcservname= switch. */
    if (!VemoClientInitEx(COMPONENT_ID, NULL, (VemoAllocProc)allocate, (VemoFreeProc)release)) {
        fprintf(stderr, "[component] the library could not start (is /ipcservname= given?)\n");
        VemoClientDone();
        return 1;
    }
    if (!wait_for(&attached_flag, 30)) {
        fprintf(stderr, "[component] the service never attached\n");
        VemoClientDone();
        return 2;
    }

    char task[256];
    VemoClientGetTaskName(task);
    printf("[component] attached as task \"%s\"\n", task);
    fflush(stdout);

    VemoClientSendStatusEx(5, 0);
    VemoClientSendStatusEx(5, 40);
    VemoClientSendStatistics("files=1200 threats=1");
    VemoClientSendAlert(ALERT_THREAT, "eicar.com in /home/demo/Downloads");
    VemoClientSendAlert(ALERT_VERBOSE, "this alert is disabled and never leaves the component");
    VemoClientSendEvent("scan finished", 1200);

    void* reply = NULL;
    uint32_t reply_size = 0;
    static const char question[] = "engine-version";
    if (VemoClientSendCustomCommand("get-config", question, sizeof question, &reply, &reply_size) && reply) {
        printf("[component] get-config answered with %u bytes: %.*s\n", (unsigned)reply_size, (int)reply_size,
               (const char*)reply);
        release(reply);
    }
    static const char settings[] = "heuristics=high";
    VemoClientUpdateSettings(settings, sizeof settings);
    VemoClientPlaceFileToQuarantine("/home/demo/Downloads/eicar.com", "Threat found");
    work_with_files();
    VemoClientNeedRestart(0);
    VemoClientSendStatusEx(3, 100);
    fflush(stdout);

    /* Idle until the service stops the component or goes away. */
    while (!atomic_load(&stop_flag) && VemoClientIsComponentWorksWithVemo()) pause_ms(100);
    VemoClientDone();
    printf("[component] stopped cleanly\n");
    return 0;
}
