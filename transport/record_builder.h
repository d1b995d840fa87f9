// Building message records: a 16-byte header (code, second word, total size,
// field count) followed by tagged fields and closed by one end field.
#ifndef VEMO_TRANSPORT_RECORD_BUILDER_H
#define VEMO_TRANSPORT_RECORD_BUILDER_H

#include <cstddef>
#include <cstdint>

namespace vemo {

constexpr std::uint32_t kRecordHeaderSize = 16;
constexpr std::uint32_t kFieldHeaderSize = 8;
constexpr std::uint32_t kEndFieldSize = 12;
constexpr std::uint32_t kMinRecordSize = kRecordHeaderSize + kEndFieldSize;
constexpr std::uint32_t kU32FieldSize = 12;

// Offsets of the header words.
constexpr std::size_t kRecordCodeOffset = 0;
constexpr std::size_t kRecordSecondWordOffset = 4;
constexpr std::size_t kRecordTotalSizeOffset = 8;
constexpr std::size_t kRecordFieldCountOffset = 12;

struct RecordBuilder {
    std::uint32_t growable;  // 1: the buffer grows with each field; 0: fixed
    std::uint8_t* buffer;
    std::size_t cursor;    // offset of the next field
    std::size_t capacity;  // bytes allocated for buffer
};

// Size a field holding text takes: its length + 1 for the NUL + 8; 0 for null.
std::uint32_t StringFieldSize(const char* text);

// A builder whose buffer holds sizeHint + 32 bytes, allocated in one block
// with the builder, or one that grows with every field when sizeHint is 0.
// Null when no memory could be had.
RecordBuilder* CreateRecord(std::uint32_t code, std::uint32_t secondWord, std::uint32_t sizeHint);

// Appends a field; true when it was added. Does nothing for a null builder
// or data address, and refuses a field that would not fit the fixed buffer
// (room for the end field is always kept) or that the growing buffer cannot
// take.
bool AddField(RecordBuilder* builder, std::uint32_t tag, const void* data, std::uint32_t length);

// Appends text with its NUL; a null text adds nothing.
bool AddStringField(RecordBuilder* builder, std::uint32_t tag, const char* text);

// Appends a 32-bit little-endian value.
bool AddU32Field(RecordBuilder* builder, std::uint32_t tag, std::uint32_t value);

// Closes the record with its end field and total size, releases the builder
// (a fixed one goes with the record's block) and hands over the buffer,
// which the caller releases with free(). Null for
// a null builder, or when the end field could not be added.
std::uint8_t* FinishRecord(RecordBuilder* builder);

// The total size word of a finished record.
std::uint32_t RecordTotalSize(const std::uint8_t* record);

}  // namespace vemo

#endif
