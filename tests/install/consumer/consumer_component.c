/* A component as its developer writes it from the installed headers: it
 * reports the text of each forwarded command 3 as its statistics, and ends
 * when the service stops it. */
#include <vemo_client.h>
#include <vemo_record.h>

#include <stdatomic.h>
#include <time.h>

static atomic_int attached, stopped;

static uint32_t VEMO_CALL on_attach(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    atomic_store(&attached, 1);
    return 0;
}

static uint32_t VEMO_CALL on_command(uint32_t connection, const void* data)
{
    char text[128];
    (void)connection;
    if (vemo_record_get_text(data, VEMO_TAG_FORWARDED_TEXT, text, sizeof text)) VemoClientSendStatistics(text);
    return 0;
}

static uint32_t VEMO_CALL on_stop(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    atomic_store(&stopped, 1);
    return 0;
}

int main(void)
{
    const struct timespec pause = {0, 20 * 1000000L};
    VemoClientRegisterClientCallback(VEMO_CALLBACK_ATTACH, on_attach);
    VemoClientRegisterClientCallback(VEMO_CALLBACK_COMMAND_3, on_command);
    VemoClientRegisterClientCallback(VEMO_CALLBACK_STOP, on_stop);
    if (!VemoClientInit(7, NULL)) return 1;
    while (!atomic_load(&stopped)) nanosleep(&pause, NULL);
    VemoClientDone();
    return atomic_load(&attached) ? 0 : 2;
}
