/* A program whose worker thread faults while its main thread carries on and
 * returns 0 a few seconds later, as a host whose own work goes on would. The
 * run that starts it must end at the fault with the fault's status.
 *
 *   fault_probe.exe */
#include <windows.h>

static DWORD WINAPI write_through_null(LPVOID unused)
{
    (void)unused;
    *(volatile int*)0 = 1;
    return 0;
}

int main(void)
{
    HANDLE worker = CreateThread(NULL, 0, write_through_null, NULL, 0, NULL);
    if (worker == NULL) return 2;
    WaitForSingleObject(worker, 5000);
    return 0;
}
