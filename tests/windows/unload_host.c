/* A host that loads the library, starts it and unloads it again without
 * VemoClientDone while the worker thread runs, then lives on for a while.
 * Exits 0 when it survived, 2 when the library could not be started.
 *
 *   unload_host.exe */
#include "vemo_client.h"

#include <windows.h>

typedef uint32_t(VEMO_CALL* InitProc)(uint32_t, const char*);

int main(void)
{
    HMODULE library = LoadLibraryA("VemoClient.dll");
    InitProc init;
    if (library == NULL) return 2;
    init = (InitProc)(void (*)(void))GetProcAddress(library, "VemoClientInit");
    if (init == NULL || init(7, "unload-host") != 1) return 2;
    FreeLibrary(library);
    /* The worker thread waits in one-second steps: several of them pass. */
    Sleep(3000);
    return 0;
}
