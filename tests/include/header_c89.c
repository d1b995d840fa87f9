/* The public header as a C89 component sees it: built with -std=c89
 * -pedantic-errors, so anything newer in the header breaks the build. */
#include "vemo_client.h"
#include "vemo_record.h"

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
    VemoRecordField field;
    char text[8];
    uint32_t word = 0, length = 0;
    entry.fileAttributes = VEMO_IO_ATTRIBUTE_NORMAL;
    field.tag = 1;
    field.length = 0;
    field.data = NULL;
    field.offset = 16;
    return (int)VemoClientRegisterClientCallback(VEMO_CALLBACK_ATTACH, routine) + (int)(sizeof entry == 320) +
           (int)(VEMO_IO_FAILED != 0) + vemo_record_find(NULL, VEMO_TAG_END, &field) +
           vemo_record_find_next(NULL, 1, &field) + (vemo_record_nested(&field) != NULL) +
           vemo_record_get_u32(NULL, 1, &word) + vemo_record_get_text(NULL, 1, text, sizeof text) +
           (vemo_record_get_bytes(NULL, 1, &length) != NULL) + (int)vemo_record_code(NULL);
}
