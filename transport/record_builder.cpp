#include "transport/record_builder.h"

#include "transport/wire.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace vemo {

namespace {

constexpr std::uint64_t kMaxRecordSize = std::numeric_limits<std::uint32_t>::max();
// A fixed buffer is the hint + 32 bytes: header, the hinted fields, the end
// field and 4 bytes of slack. Fields past the hint are refused, slack or not.
constexpr std::uint64_t kFixedSlack = 32 - kRecordHeaderSize - kEndFieldSize;

// Appends a field, keeping room for the end field unless this is it. A field
// that does not fit marks the builder refused, and it takes no more.
bool Append(RecordBuilder* b, std::uint32_t tag, const void* data, std::uint32_t length, bool isEndField,
            FieldCopy copy = nullptr)
{
    if (b->refused) return false;
    const std::uint64_t needed = static_cast<std::uint64_t>(b->cursor) + kFieldHeaderSize + length;
    const std::uint64_t reserve = isEndField ? 0 : kEndFieldSize;
    if (needed + reserve > kMaxRecordSize || (!b->growable && needed + reserve + kFixedSlack > b->capacity)) {
        b->refused = 1;
        return false;
    }
    if (b->growable) {
        void* grown = std::realloc(b->buffer, static_cast<std::size_t>(needed));
        if (grown == nullptr) {
            b->refused = 1;
            return false;
        }
        b->buffer = static_cast<std::uint8_t*>(grown);
        b->capacity = static_cast<std::size_t>(needed);
    }
    std::uint8_t* at = b->buffer + b->cursor;
    PutU32(at, tag);
    PutU32(at + 4, length);
    if (length > 0) {
        if (copy == nullptr) {
            std::memcpy(at + kFieldHeaderSize, data, length);
        } else if (!copy(at + kFieldHeaderSize, data, length)) {
            b->refused = 1;
            return false;
        }
    }
    b->cursor = static_cast<std::size_t>(needed);
    std::uint8_t* count = b->buffer + kRecordFieldCountOffset;
    PutU32(count, GetU32(count) + 1);
    return true;
}

}  // namespace

std::uint32_t StringFieldSize(const char* text)
{
    if (text == nullptr) return 0;
    const std::size_t length = std::strlen(text);
    if (length > kMaxRecordSize - kFieldHeaderSize - 1) return static_cast<std::uint32_t>(kMaxRecordSize);
    return static_cast<std::uint32_t>(length + 1 + kFieldHeaderSize);
}

RecordBuilder* CreateRecord(std::uint32_t code, std::uint32_t secondWord, std::uint32_t sizeHint)
{
    const std::uint64_t capacity = static_cast<std::uint64_t>(sizeHint) + 32;
    const bool growable = sizeHint == 0;
    // A fixed buffer never moves, so its builder lives in the same block,
    // right after it: one allocation per record, released with the record.
    constexpr std::uint64_t kAlign = alignof(RecordBuilder);
    const std::uint64_t builderOffset = (capacity + kAlign - 1) / kAlign * kAlign;
    const std::uint64_t blockSize = growable ? capacity : builderOffset + sizeof(RecordBuilder);
    if (blockSize > std::numeric_limits<std::size_t>::max()) return nullptr;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(blockSize)));
    if (buffer == nullptr) return nullptr;
    void* builderPlace = growable ? std::malloc(sizeof(RecordBuilder)) : buffer + builderOffset;
    if (builderPlace == nullptr) {
        std::free(buffer);
        return nullptr;
    }
    auto* builder = new (builderPlace) RecordBuilder;
    std::memset(buffer, 0, kRecordHeaderSize);
    PutU32(buffer + kRecordCodeOffset, code);
    PutU32(buffer + kRecordSecondWordOffset, secondWord);
    PutU32(buffer + kRecordFieldCountOffset, 0);
    builder->growable = growable ? 1 : 0;
    builder->buffer = buffer;
    builder->cursor = kRecordHeaderSize;
    builder->capacity = static_cast<std::size_t>(capacity);
    builder->refused = 0;
    return builder;
}

bool AddField(RecordBuilder* builder, std::uint32_t tag, const void* data, std::uint32_t length)
{
    if (builder == nullptr || data == nullptr) return false;
    return Append(builder, tag, data, length, false);
}

bool AddFieldCopied(RecordBuilder* builder, std::uint32_t tag, const void* data, std::uint32_t length, FieldCopy copy)
{
    if (builder == nullptr || data == nullptr || copy == nullptr) return false;
    return Append(builder, tag, data, length, false, copy);
}

bool AddStringField(RecordBuilder* builder, std::uint32_t tag, const char* text)
{
    if (builder == nullptr || text == nullptr) return false;
    const std::size_t length = std::strlen(text);
    if (length >= kMaxRecordSize) {
        builder->refused = 1;
        return false;
    }
    return AddField(builder, tag, text, static_cast<std::uint32_t>(length + 1));
}

bool AddU32Field(RecordBuilder* builder, std::uint32_t tag, std::uint32_t value)
{
    std::uint8_t bytes[4];
    PutU32(bytes, value);
    return AddField(builder, tag, bytes, sizeof bytes);
}

std::uint8_t* FinishRecord(RecordBuilder* builder)
{
    if (builder == nullptr) return nullptr;
    std::uint8_t zero[4] = {0, 0, 0, 0};
    const bool separate = builder->growable != 0;
    std::uint8_t* record = nullptr;
    if (Append(builder, 0, zero, sizeof zero, true)) {
        record = builder->buffer;
        PutU32(record + kRecordTotalSizeOffset, static_cast<std::uint32_t>(builder->cursor));
    } else {
        // A record missing a field is not sent half; a fixed builder goes
        // with its buffer.
        std::free(builder->buffer);
    }
    if (separate) std::free(builder);
    return record;
}

std::uint32_t RecordTotalSize(const std::uint8_t* record) { return GetU32(record + kRecordTotalSizeOffset); }

}  // namespace vemo
