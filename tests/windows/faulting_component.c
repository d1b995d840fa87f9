/* A component whose attach callback writes through a bad pointer, once: the
 * library contains the fault and says so on the debug channel, where
 * vemo-service.exe shows it as a fault line; the component works on and
 * ends when the service stops it. */
#include "vemo_client.h"

#include <windows.h>

/* The first page is never mapped. */
static uint32_t* volatile bad_pointer = (uint32_t*)16;
static volatile LONG stopped;
static volatile LONG faults;

static uint32_t VEMO_CALL on_attach(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    if (InterlockedIncrement(&faults) == 1) *bad_pointer = 1;
    return 0;
}

static uint32_t VEMO_CALL on_stop(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    InterlockedExchange(&stopped, 1);
    return 0;
}

int main(void)
{
    VemoClientRegisterClientCallback(VEMO_CALLBACK_ATTACH, on_attach);
    VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, on_stop);
    if (!VemoClientInit(1, NULL)) {
        VemoClientDone();
        return 1;
    }
    for (int waited = 0; waited < 300 && !stopped; ++waited) Sleep(100);
    VemoClientSendStatus(3);
    VemoClientDone();
    return stopped ? 0 : 2;
}
