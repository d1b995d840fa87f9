/* Components that go wrong in the ways vemo-service must report:
 *   crash        starts the library, then aborts once attached
 *   segfault     the same, ended by SIGSEGV instead
 *   stuck-stop   its stop callback never returns; otherwise runs on
 *   read-files   reports the text of each file named after it, read through
 *                the service, as a statistics report; then ends
 *   no-server    never starts the library
 *   ignore-stop  starts the library and keeps running after the stop
 *   no-attach-callback  registers only a worker-end callback, so the library
 *                ignores the attach; ends when the worker thread does
 *   bad-paths    asks for files the service must refuse, then ends
 *   slow-forward takes 1.5 s over its first forwarded command 3; ends when
 *                stopped
 *   throw-in-attach  its attach callback throws a C++ exception, which the
 *                library contains; a forwarded command 3 is answered with
 *                status 6, after the fault line; ends when stopped
 *   failing-call raises alert 7, which the service never listed, so the
 *                report fails, then registers a callback of kind 12, which
 *                is none; ends when stopped
 *   echo-args    prints each argument after the mode, then serves like
 *                slow-forward without the pause
 */
#include "test_component.h"

#include <signal.h>
#include <stdio.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

static atomic_int worker_ended;
static atomic_int stopped;
static atomic_int forwards;

static uint32_t VEMO_CALL on_slow_forward(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    if (atomic_fetch_add(&forwards, 1) == 0) pause_ms(1500);
    return 0;
}

static uint32_t VEMO_CALL on_stop(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    atomic_store(&stopped, 1);
    return 0;
}

/* In throwing_callback.cpp: C cannot throw. */
uint32_t VEMO_CALL misbehaving_throwing_callback(uint32_t connection, const void* data);

/* On the worker thread, so after whatever an earlier callback caused. */
static uint32_t VEMO_CALL on_status_6(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    VemoClientSendStatus(6);
    return 0;
}

static uint32_t VEMO_CALL on_stuck_stop(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    for (;;) pause_ms(1000);
    return 0;
}

static uint32_t VEMO_CALL on_worker_end(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    atomic_store(&worker_ended, 1);
    return 0;
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "no-server") == 0) {
        for (;;) pause_ms(1000);
    }
    if (strcmp(mode, "no-attach-callback") == 0) {
        int waited;
        VemoClientRegisterClientCallback(VEMO_CALLBACK_WORKER_END, on_worker_end);
        if (!VemoClientInit(1, NULL)) return 10;
        for (waited = 0; !atomic_load(&worker_ended) && waited < 1000; ++waited) pause_ms(20);
        VemoClientDone();
        return 0;
    }
    if (strcmp(mode, "throw-in-attach") == 0 || strcmp(mode, "failing-call") == 0) {
        const int throwing = strcmp(mode, "throw-in-attach") == 0;
        VemoClientRegisterClientCallback(1, throwing ? misbehaving_throwing_callback : on_attach);
        VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, on_stop);
        VemoClientRegisterClientCallback(VEMO_CALLBACK_COMMAND_3, on_status_6);
        if (!VemoClientInit(1, NULL)) return 10;
        while (!VemoClientIsComponentWorksWithVemo() && !atomic_load(&stopped)) pause_ms(20);
        if (!throwing) {
            VemoClientSendAlert(7, "nobody listed it");
            VemoClientRegisterClientCallback(12, on_attach);
        }
        VemoClientSendStatus(5);
        while (!atomic_load(&stopped)) pause_ms(20);
        VemoClientDone();
        return 0;
    }
    VemoClientRegisterClientCallback(1, on_attach);
    if (strcmp(mode, "echo-args") == 0) {
        int i;
        for (i = 2; i < argc; ++i) printf("[component] argument %d: \"%s\"\n", i - 1, argv[i]);
        fflush(stdout);
        VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, on_stop);
        if (!VemoClientInit(1, NULL)) return 10;
        while (!atomic_load(&stopped)) pause_ms(20);
        VemoClientDone();
        return 0;
    }
    if (strcmp(mode, "stuck-stop") == 0) VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, on_stuck_stop);
    if (strcmp(mode, "slow-forward") == 0) {
        VemoClientRegisterClientCallback(VEMO_CALLBACK_COMMAND_3, on_slow_forward);
        VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, on_stop);
        if (!VemoClientInit(1, NULL)) return 10;
        while (!atomic_load(&stopped)) pause_ms(20);
        VemoClientDone();
        return 0;
    }
    if (!VemoClientInit(1, NULL)) return 10;
    while (!VemoClientIsComponentWorksWithVemo()) pause_ms(20);
    VemoClientSendStatus(5);
    if (strcmp(mode, "crash") == 0) abort();
    if (strcmp(mode, "segfault") == 0) {
        /* A sanitizer's own handler would turn the signal into an exit. */
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    if (strcmp(mode, "read-files") == 0) {
        int i;
        for (i = 2; i < argc && argv[i][0] != '/'; ++i) {
            char text[256] = "";
            uint32_t got = 0;
            const uint32_t file = VemoClientIOCreateFile(0, argv[i], VEMO_IO_GENERIC_READ, VEMO_IO_SHARE_READ,
                                                         VEMO_IO_OPEN_EXISTING, VEMO_IO_ATTRIBUTE_NORMAL);
            if (file != VEMO_IO_FAILED) {
                VemoClientIOReadFile(file, text, sizeof text - 1, &got);
                VemoClientIOCloseHandle(file);
            }
            text[got] = '\0';
            VemoClientSendStatistics(file == VEMO_IO_FAILED ? "(cannot open)" : text);
        }
        VemoClientDone();
        return 0;
    }
    if (strcmp(mode, "bad-paths") == 0) {
        VemoClientIOCreateFile(0, "../outside.txt", VEMO_IO_GENERIC_WRITE, 0, VEMO_IO_CREATE_ALWAYS, 0);
        VemoClientIOAccess(0, "missing.txt", VEMO_IO_ACCESS_EXISTS);
        VemoClientIOCreateDirectory(0, "twice");
        VemoClientIOCreateDirectory(0, "twice");
        VemoClientDone();
        return 0;
    }
    for (;;) pause_ms(1000);
}
