/* Components that go wrong in the ways vemo-service must report:
 *   crash        starts the library, then aborts once attached
 *   no-server    never starts the library
 *   ignore-stop  starts the library and keeps running after the stop
 */
#include "vemo_client.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

static void pause_ms(unsigned ms)
{
    struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static uint32_t VEMO_CALL on_attach(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    return 0;
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "no-server") == 0) {
        for (;;) pause_ms(1000);
    }
    VemoClientRegisterClientCallback(1, on_attach);
    if (!VemoClientInit(1, NULL)) return 10;
    while (!VemoClientIsComponentWorksWithVemo()) pause_ms(20);
    VemoClientSendStatus(5);
    if (strcmp(mode, "crash") == 0) abort();
    for (;;) pause_ms(1000);
}
