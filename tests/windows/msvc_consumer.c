/*
 * A component as a Visual Studio Win32 project builds it: an MSVC-style
 * object, linked with SAFESEH against VemoClient.lib. It needs no C runtime,
 * so it builds where only the library's header and import library exist;
 * the two system functions it calls are declared here.
 *
 * Exit status: 0 when the service attached, took a status and stopped it;
 * 1 when the library could not start; 2 when the service never attached;
 * 3 when the status was refused; 4 when no stop came.
 */
#include "vemo_client.h"

__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* Written on the library's worker thread, read on the main thread. */
static volatile long attached;
static volatile long stopped;

static uint32_t VEMO_CALL on_attach(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    attached = 1;
    return 0;
}

static uint32_t VEMO_CALL on_stop(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    stopped = 1;
    return 0;
}

static int wait_for(volatile long* flag)
{
    int waited;
    for (waited = 0; waited < 300 && !*flag; ++waited) Sleep(100);
    return *flag != 0;
}

void __cdecl consumer_start(void)
{
    unsigned int code = 1;
    VemoClientRegisterClientCallback(VEMO_CALLBACK_ATTACH, on_attach);
    VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, on_stop);
    /* The server name comes from the /ipcservname= switch. */
    if (VemoClientInit(1701, NULL)) {
        if (!wait_for(&attached)) {
            code = 2;
        } else if (!VemoClientSendStatusEx(5, 50)) {
            code = 3;
        } else {
            code = wait_for(&stopped) ? 0 : 4;
        }
    }
    VemoClientDone();
    ExitProcess(code);
}
