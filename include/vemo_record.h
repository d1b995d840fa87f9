/*
 * vemo_record.h: reading the data a callback is given.
 *
 * The second argument of a callback of kind VEMO_CALLBACK_ATTACH,
 * VEMO_CALLBACK_STOP or VEMO_CALLBACK_COMMAND_3 to _8 is the message record
 * that came with the command, or NULL when the command brought none. These
 * functions find a field of it by tag and read the field as a 32-bit word, as
 * text or as bytes. Every read is bounded by the record's own total size: a
 * damaged record (a field running past the end, no end field, a nested
 * record larger than its field) makes them find nothing, never read past
 * the record's end. The record belongs to the library and is released when
 * the callback returns: copy what you want to keep.
 *
 * The header is C89, needs no library and exports nothing: every function is
 * static and inline, so the library's exports stay as they are.
 *
 * Record layout. Every word is 32-bit unsigned little-endian; nothing is
 * aligned, so a field may start at any byte.
 *
 *   offset  size    content
 *   0       4       code: the command's code (0xFF220001 for the attach)
 *   4       4       a second word, 0
 *   8       4       totalSize: the whole record's size in bytes, at least 28
 *   12      4       the number of fields, the end field included
 *   16      ...     fields, one after another, the end field last
 *
 *   A field: 4 bytes tag, 4 bytes length, then length bytes of data. The end
 *   field has tag 0, length 4 and a 32-bit 0. The tag tells what the data
 *   hold: a 32-bit word (length 4), a text with its terminating NUL (length
 *   = characters + 1), raw bytes, or a whole nested record.
 *
 * What each command carries.
 *
 *   attach (kind 1):
 *     1003  text    the task name, at most 255 characters
 *     1004  nested  the alert list: one field 1001 per alert, each a nested
 *                   alert entry of
 *                     1001  word  alert id; its low 16 bits are the number
 *                                 the component raises it by
 *                     1002  word  enabled: non-zero when the service wants it
 *                     1003  text  alert name, at most 511 characters
 *   stop (kind 2): whatever the service sends; usually no record (NULL).
 *   forwarded commands (kinds 3, 4, 6, 7, 8): what they mean is agreed
 *     between the component and its service; vemo-service sends the
 *     command's text, if any, in field 1001 ("rescan /home").
 *
 * Example, inside a callback of kind 3:
 *
 *   char text[256];
 *   if (vemo_record_get_text(data, 1001, text, sizeof text)) run(text);
 *
 * and over the attach record's alert list:
 *
 *   VemoRecordField list, entry;
 *   const void* alerts = vemo_record_find(data, 1004, &list) ? vemo_record_nested(&list) : NULL;
 *   int more = vemo_record_find(alerts, 1001, &entry);
 *   for (; more; more = vemo_record_find_next(alerts, 1001, &entry)) {
 *       uint32_t id;
 *       if (vemo_record_get_u32(vemo_record_nested(&entry), 1001, &id)) ...;
 *   }
 *
 * Out-parameters are left untouched when a function returns 0 or NULL.
 */
#ifndef VEMO_RECORD_H
#define VEMO_RECORD_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define VEMO_RECORD_FUNCTION static inline
#elif defined(_MSC_VER)
#define VEMO_RECORD_FUNCTION static __inline
#elif defined(__GNUC__)
#define VEMO_RECORD_FUNCTION static __inline__
#else
#define VEMO_RECORD_FUNCTION static
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The smallest record: the 16-byte header and the 12-byte end field. */
#define VEMO_RECORD_MIN_SIZE 28u

/* Tags of the records above. */
#define VEMO_TAG_END 0u
#define VEMO_TAG_ATTACH_TASK_NAME 1003u
#define VEMO_TAG_ATTACH_ALERT_LIST 1004u
#define VEMO_TAG_ALERT_LIST_ENTRY 1001u
#define VEMO_TAG_ALERT_ID 1001u
#define VEMO_TAG_ALERT_ENABLED 1002u
#define VEMO_TAG_ALERT_NAME 1003u
#define VEMO_TAG_FORWARDED_TEXT 1001u

/* One field found in a record. data points into the record and is valid as
 * long as the record is; offset is where the field starts in its record. */
typedef struct VemoRecordField {
    uint32_t tag;
    uint32_t length;
    const unsigned char* data;
    uint32_t offset;
} VemoRecordField;

/* The 32-bit little-endian word at p, read byte by byte. */
VEMO_RECORD_FUNCTION uint32_t vemo_record_word(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The record's total size, or 0 when record is NULL or says it is smaller
 * than the smallest record. */
VEMO_RECORD_FUNCTION uint32_t vemo_record_size(const void* record)
{
    uint32_t size;
    if (record == NULL) return 0;
    size = vemo_record_word((const unsigned char*)record + 8);
    return size < VEMO_RECORD_MIN_SIZE ? 0 : size;
}

/* The record's code; 0 when record is NULL or too small to be one. */
VEMO_RECORD_FUNCTION uint32_t vemo_record_code(const void* record)
{
    return vemo_record_size(record) ? vemo_record_word((const unsigned char*)record) : 0;
}

/* Walks the top-level fields from the one starting at offset at: 1 with the
 * first whose tag is tag in field, 0 when the end field, the record's end or
 * a field that does not fit comes first. */
VEMO_RECORD_FUNCTION int vemo_record_walk(const void* record, uint32_t at, uint32_t tag, VemoRecordField* field)
{
    const unsigned char* base = (const unsigned char*)record;
    const uint32_t size = vemo_record_size(record);
    if (size == 0 || field == NULL || at < 16 || at > size) return 0;
    while (size - at >= 8) {
        const uint32_t found = vemo_record_word(base + at);
        const uint32_t length = vemo_record_word(base + at + 4);
        if (length > size - at - 8) return 0;
        if (found == tag) {
            field->tag = found;
            field->length = length;
            field->data = base + at + 8;
            field->offset = at;
            return 1;
        }
        if (found == VEMO_TAG_END) return 0;
        at += 8 + length;
    }
    return 0;
}

/* The first top-level field with tag (VEMO_TAG_END finds the end field):
 * 1 with it in field, else 0. Nested records are skipped whole. */
VEMO_RECORD_FUNCTION int vemo_record_find(const void* record, uint32_t tag, VemoRecordField* field)
{
    return vemo_record_walk(record, 16, tag, field);
}

/* The next top-level field with tag after field, which a find on the same
 * record gave: 1 with it in field, else 0. */
VEMO_RECORD_FUNCTION int vemo_record_find_next(const void* record, uint32_t tag, VemoRecordField* field)
{
    VemoRecordField here;
    if (field == NULL || field->tag == VEMO_TAG_END) return 0;
    /* The field is read again from the record, so a changed copy cannot
     * move the walk out of it. */
    if (!vemo_record_walk(record, field->offset, field->tag, &here) || here.offset != field->offset) return 0;
    return vemo_record_walk(record, here.offset + 8 + here.length, tag, field);
}

/* The field's data as a record of its own, or NULL when they do not hold a
 * whole one: fewer than 28 bytes, or a total size beyond the field. */
VEMO_RECORD_FUNCTION const void* vemo_record_nested(const VemoRecordField* field)
{
    uint32_t size;
    if (field == NULL || field->data == NULL || field->length < VEMO_RECORD_MIN_SIZE) return NULL;
    size = vemo_record_size(field->data);
    return size != 0 && size <= field->length ? (const void*)field->data : NULL;
}

/* The first four bytes of field tag as a word: 1 with it in value, 0 when
 * there is no such field or it holds fewer than four bytes. */
VEMO_RECORD_FUNCTION int vemo_record_get_u32(const void* record, uint32_t tag, uint32_t* value)
{
    VemoRecordField field;
    if (value == NULL || !vemo_record_find(record, tag, &field) || field.length < 4) return 0;
    *value = vemo_record_word(field.data);
    return 1;
}

/* Copies the text of field tag into buffer, up to its NUL, the field's end
 * or size - 1 characters, whichever comes first, and terminates it: 1, or
 * 0 when there is no such field or size is 0. */
VEMO_RECORD_FUNCTION int vemo_record_get_text(const void* record, uint32_t tag, char* buffer, size_t size)
{
    VemoRecordField field;
    size_t n = 0;
    if (buffer == NULL || size == 0 || !vemo_record_find(record, tag, &field)) return 0;
    while (n < field.length && n < size - 1 && field.data[n] != 0) {
        buffer[n] = (char)field.data[n];
        ++n;
    }
    buffer[n] = '\0';
    return 1;
}

/* The data of field tag, its byte count in length: NULL when there is no
 * such field. The bytes are the record's: copy them to keep them. */
VEMO_RECORD_FUNCTION const void* vemo_record_get_bytes(const void* record, uint32_t tag, uint32_t* length)
{
    VemoRecordField field;
    if (length == NULL || !vemo_record_find(record, tag, &field)) return NULL;
    *length = field.length;
    return field.data;
}

#ifdef __cplusplus
}
#endif

#endif
