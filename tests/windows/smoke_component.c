/* The library's Windows build in a real Windows process: start and stop
 * with the stub transport beside it, the command-line switch, the exports
 * that need no service. Prints one line per check and a closing count.
 *
 *   smoke_component.exe /ipcservname=smoke */
#include "vemo_client.h"

#include <stdio.h>
#include <string.h>

static int passed, failed;
/* Raised by the callbacks of kinds 9 and 10, and compared with the number of init and done cycles. */
static volatile long thread_starts, thread_ends;

/* A failed check is counted and the run carries on, so one run reports every failure it reaches. */
static void check(int ok, const char* what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (ok)
        ++passed;
    else
        ++failed;
}

static uint32_t VEMO_CALL on_start(uint32_t c, const void* d)
{
    (void)c;
    (void)d;
    ++thread_starts;
    return 0;
}

static uint32_t VEMO_CALL on_end(uint32_t c, const void* d)
{
    (void)c;
    (void)d;
    ++thread_ends;
    return 0;
}

int main(void)
{
    char task[256];
    VemoFindData entry;

    check(VemoClientRegisterClientCallback(9, on_start) == 1, "register kind 9");
    check(VemoClientRegisterClientCallback(10, on_end) == 1, "register kind 10");
    check(VemoClientRegisterClientCallback(12, on_end) == 0, "kind 12 refused");
    check(VemoClientSendCommand() == 1 && VemoClientWriteReportStr() == 1, "do-nothing entries");

    /* Inside the loop only failures are reported, so twenty good cycles add nothing to the passed
       count. */
    for (int cycle = 0; cycle < 20; ++cycle) {
        if (VemoClientInit(7, NULL) != 1) {
            check(0, "init from the command line switch");
            /* Leaving early keeps the counters short of 20, so the check after the loop fails as
               well. */
            break;
        }
        if (VemoClientInit(7, NULL) != 0) check(0, "second init refused");
        if (VemoClientDone() != 1) check(0, "done");
    }
    /* Read right after the last done, so both callbacks must have run by the time it returns. */
    check(thread_starts == 20 && thread_ends == 20, "worker thread started and ended each cycle");

    check(VemoClientInit(7, "named") == 1, "init with a name");
    /* Filled first, so a leading NUL can only come from the call. */
    memset(task, 'x', sizeof task);
    VemoClientGetTaskName(task);
    check(task[0] == '\0', "empty task name before an attach");
    check(VemoClientIsComponentWorksWithVemo() == 0, "not attached");
    check(VemoClientSendStatus(5) == 0, "no report without the service");
    check(VemoClientIOAccess(0, "x", 0) == 0xFFFFFFFFu, "file access fails without the service");
    check(VemoClientIOFindFirstFile(0, "*", &entry) == 0, "search fails without the service");
    /* The stub's send returns -1, and that value must come back unchanged. */
    check(VemoClientSendDataToVemo(1, "x", 1, 10) == -1, "pass-through reaches the transport");
    check(VemoClientDone() == 1, "done after a named init");

    {
        char tooLong[300];
        /* 299 characters and a NUL. */
        memset(tooLong, 'n', sizeof tooLong - 1);
        tooLong[sizeof tooLong - 1] = '\0';
        check(VemoClientInit(7, tooLong) == 0, "overlong server name refused");
        /* Done succeeds even though the init before it was refused. */
        check(VemoClientDone() == 1, "done after a failed init");
    }

    printf("%d passed, %d failed\n", passed, failed);
    /* Any failed check makes the exit status 1, so a caller need not read the output. */
    return failed == 0 ? 0 : 1;
}
