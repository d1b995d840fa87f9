/* A component that goes wrong in the ways vemo-service.exe must tell:
 *   (no argument)  its attach callback writes through a bad pointer, once:
 *                  the library contains the fault and says so on the debug
 *                  channel; the component works on and ends when stopped
 *   bad-text       gives VemoClientSendStatistics a bad pointer once
 *                  attached: contained in the system's code, told with the
 *                  component's call; then raises alert 7, which the service
 *                  never listed, a failure the library explains; ends when
 *                  stopped
 *   crash          writes through a bad pointer itself once attached, which
 *                  nobody contains */
#include "vemo_client.h"

#include <string.h>
#include <windows.h>

/* The first page is never mapped. */
static uint32_t* volatile bad_pointer = (uint32_t*)16;
static volatile LONG stopped;
static volatile LONG faults;
static int fault_in_attach = 1;

static uint32_t VEMO_CALL on_attach(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    if (fault_in_attach && InterlockedIncrement(&faults) == 1) *bad_pointer = 1;
    return 0;
}

static uint32_t VEMO_CALL on_stop(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    InterlockedExchange(&stopped, 1);
    return 0;
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 && strncmp(argv[1], "/ipcservname=", 13) != 0 ? argv[1] : "";
    int waited;
    fault_in_attach = mode[0] == '\0';
    VemoClientRegisterClientCallback(VEMO_CALLBACK_ATTACH, on_attach);
    VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, on_stop);
    if (!VemoClientInit(1, NULL)) {
        VemoClientDone();
        return 1;
    }
    if (mode[0] != '\0') {
        for (waited = 0; waited < 300 && !VemoClientIsComponentWorksWithVemo(); ++waited) Sleep(20);
        if (strcmp(mode, "bad-text") == 0) {
            VemoClientSendStatistics((const char*)bad_pointer);
            VemoClientSendAlert(7, "nobody listed it");
        }
        if (strcmp(mode, "crash") == 0) *bad_pointer = 1;
        VemoClientSendStatus(5);
    }
    for (waited = 0; waited < 300 && !stopped; ++waited) Sleep(100);
    VemoClientSendStatus(3);
    VemoClientDone();
    return stopped ? 0 : 2;
}
