/* A component that, once attached, sends the service a frame with a wrong
 * magic word on a connection of its own, then ends. It links the transport
 * itself, which the other test components must not: a component that does
 * always finds it, whatever folder it is told. */
#include "test_component.h"

#include "transport/ipc_api.h"

int main(void)
{
    unsigned char frame[32] = {0x11, 0x11, 0x11, 0x11, 0x01, 0x00, 0x11, 0xFF};
    unsigned char answer[32];
    uint32_t connection;
    VemoClientRegisterClientCallback(VEMO_CALLBACK_ATTACH, on_attach);
    if (!VemoClientInit(1, NULL)) return 10;
    while (!VemoClientIsComponentWorksWithVemo()) pause_ms(20);
    IPC_Init();
    connection = IPC_Connect("zulvemo_ipc", 5000);
    /* The service answers nothing and closes the connection. */
    if (connection == 0 || IPC_Send(connection, frame, 32, 5000) != 32 ||
        IPC_Recv(connection, answer, 32, 5000) != -1) {
        return 11;
    }
    IPC_CloseConnection(connection);
    IPC_Done();
    VemoClientDone();
    return 0;
}
