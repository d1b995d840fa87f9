/* Runs without a service: the exports that need none answer as documented. */
#include <vemo_client.h>

#include <stdio.h>

int main(void)
{
    char task[256] = "x";
    VemoClientGetTaskName(task);
    if (VemoClientRegisterClientCallback(VEMO_CALLBACK_CONNECTION_END + 1, NULL) != 0) return 1;
    if (VemoClientSendCommand() != 1 || VemoClientSendStatus(5) != 0) return 2;
    if (VemoClientIOAccess(VEMO_IO_PATH_CONTEXT_DEFAULT, "x", VEMO_IO_ACCESS_EXISTS) != VEMO_IO_FAILED) return 3;
    if (task[0] != '\0') return 4;
    puts("consumer: ok");
    return 0;
}
