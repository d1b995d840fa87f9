// Building message records. A builder that refuses a field fails the whole
// record: finishing it gives none, so a record is sent whole or not at all.
#ifndef VEMO_TRANSPORT_RECORD_BUILDER_H
#define VEMO_TRANSPORT_RECORD_BUILDER_H

#include "transport/record_layout.h"

#include <cstddef>
#include <cstdint>

namespace vemo {

struct RecordBuilder {
    std::uint32_t growable;  // 1: the buffer grows with each field; 0: fixed
    std::uint8_t* buffer;
    std::size_t cursor;     // offset of the next field
    std::size_t capacity;   // bytes allocated for buffer
    std::uint32_t refused;  // 1 once a field was refused: no record comes out
};

// Size a field holding text takes: its length + 1 for the NUL + 8; 0 for null.
std::uint32_t StringFieldSize(const char* text);

// A builder whose buffer holds sizeHint + 32 bytes, allocated in one block
// with the builder, or one that grows with every field when sizeHint is 0.
// Null when no memory could be had.
RecordBuilder* CreateRecord(std::uint32_t code, std::uint32_t secondWord, std::uint32_t sizeHint);

// Appends a field; true when it was added. Does nothing for a null builder
// or data address. Refuses a field that would not fit the fixed buffer (room
// for the end field is always kept) or that the growing buffer cannot take,
// and every field after a refused one.
bool AddField(RecordBuilder* builder, std::uint32_t tag, const void* data, std::uint32_t length);

// The same, with the data copied by copy, which may fail (memory the
// library cannot trust); a failed copy refuses the field.
using FieldCopy = bool (*)(void* destination, const void* source, std::size_t size);
bool AddFieldCopied(RecordBuilder* builder, std::uint32_t tag, const void* data, std::uint32_t length, FieldCopy copy);

// Appends text with its NUL; a null text adds nothing.
bool AddStringField(RecordBuilder* builder, std::uint32_t tag, const char* text);

// Appends a 32-bit little-endian value.
bool AddU32Field(RecordBuilder* builder, std::uint32_t tag, std::uint32_t value);

// Closes the record with its end field and total size, releases the builder
// (a fixed one goes with the record's block) and hands over the buffer,
// which the caller releases with free(). Null for a null builder, for one
// that refused a field, or when the end field could not be added.
std::uint8_t* FinishRecord(RecordBuilder* builder);

// The total size word of a finished record.
std::uint32_t RecordTotalSize(const std::uint8_t* record);

}  // namespace vemo

#endif
