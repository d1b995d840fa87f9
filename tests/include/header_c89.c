/* The public header as a C89 component sees it: built with -std=c89
 * -pedantic-errors, so anything newer in the header breaks the build. */
#include "vemo_client.h"

static uint32_t VEMO_CALL on_attach(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    return 0;
}

int vemo_header_c89_check(void);

int vemo_header_c89_check(void)
{
    VemoFindData entry;
    VemoClientCallback routine = on_attach;
    entry.fileAttributes = VEMO_IO_ATTRIBUTE_NORMAL;
    return (int)VemoClientRegisterClientCallback(VEMO_CALLBACK_ATTACH, routine) + (int)(sizeof entry == 320) +
           (int)(VEMO_IO_FAILED != 0);
}
