/* A host that loads the library, starts it and unloads it again without
 * VemoClientDone while the worker thread runs, then lives on for a while.
 * Exits 0 when it survived, 2 when the library could not be started, 3 when
 * a thread crashed.
 *
 *   unload_host.exe */
#include "vemo_client.h"

#include <windows.h>

typedef uint32_t(VEMO_CALL* InitProc)(uint32_t, const char*);

/* A crash on another thread ends the process at once with its own code:
 * a debugger attaching instead could let the main thread return 0 first. */
static LONG WINAPI on_crash(EXCEPTION_POINTERS* info)
{
    (void)info;
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

int main(void)
{
    HMODULE library = LoadLibraryA("VemoClient.dll");
    InitProc init;
    SetUnhandledExceptionFilter(on_crash);
    if (library == NULL) return 2;
    init = (InitProc)(void (*)(void))GetProcAddress(library, "VemoClientInit");
    if (init == NULL || init(7, "unload-host") != 1) return 2;
    FreeLibrary(library);
    /* The worker thread waits in one-second steps: several of them pass. */
    Sleep(3000);
    return 0;
}
