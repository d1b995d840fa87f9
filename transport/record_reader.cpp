/*
 * Walks the fields of a received record without copying them, checking each header and length
 * against the bytes at hand before a Field is made. Each Field carries the end of its region, so
 * stepping on from it needs no record. Fields and views point into the caller's block and are
 * valid only while it lives.
 */
#include "transport/record_reader.h"

#include "transport/record_layout.h"
#include "transport/wire.h"

#include <cstring>

namespace vemo {

namespace {

// The field at offset of a region of size bytes, when its header and data
// both fit in what is left.
Field FieldAt(const std::uint8_t* base, std::size_t size, std::size_t offset)
{
    if (offset > size) return {};
    const std::size_t left = size - offset;
    if (left < kFieldHeaderSize) return {};
    const std::uint32_t length = GetU32(base + offset + 4);
    // Compared by subtraction, so a huge length cannot wrap a sum. With 12 bytes left, a length of
    // 4 fits and 5 gives no field.
    if (length > left - kFieldHeaderSize) return {};
    return Field(base + offset, base + size);
}

}  // namespace

std::uint32_t Field::tag() const { return GetU32(at_); }

std::uint32_t Field::length() const { return GetU32(at_ + 4); }

RecordView ViewRecord(const void* record, std::size_t available)
{
    if (record == nullptr || available < kMinRecordSize) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    const std::uint32_t total = GetU32(bytes + kRecordTotalSizeOffset);
    if (total < kMinRecordSize) return {};
    const std::size_t bound = total < available ? total : available;
    return {bytes, static_cast<std::uint32_t>(bound)};
}

Field FindField(RecordView record, std::uint32_t tag)
{
    if (record.data == nullptr) return {};
    Field field = FieldAt(record.data, record.size, kRecordHeaderSize);
    while (field) {
        // Tested before stepping on, so tag 0 can match the end field, past which NextField gives
        // none. Each step moves at least 8 bytes, so the loop ends.
        if (field.tag() == tag) return field;
        field = NextField(field);
    }
    return {};
}

Field FindNextField(Field field, std::uint32_t tag)
{
    if (!field) return {};
    for (field = NextField(field); field; field = NextField(field)) {
        if (field.tag() == tag) return field;
    }
    return {};
}

Field NextField(Field field)
{
    if (!field || field.tag() == 0) return {};
    const std::uint8_t* after = field.data() + field.length();
    // Not negative: FieldAt made the field only after its data was found to fit before the limit.
    const std::size_t left = static_cast<std::size_t>(field.limit() - after);
    return FieldAt(after, left, 0);
}

RecordView NestedRecord(Field field)
{
    if (!field) return {};
    return ViewRecord(field.data(), field.length());
}

bool ReadFieldU32(Field field, std::uint32_t& value)
{
    if (!field || field.length() < 4) return false;
    value = GetU32(field.data());
    return true;
}

std::size_t CopyFieldText(Field field, char* dest, std::size_t destSize)
{
    if (dest == nullptr || destSize == 0) return 0;
    std::size_t copied = 0;
    if (field) {
        // One byte is kept for the NUL: a destSize of 8 takes at most 7 characters, cutting longer
        // text.
        const std::size_t limit = field.length() < destSize - 1 ? field.length() : destSize - 1;
        const void* nul = std::memchr(field.data(), 0, limit);
        copied = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field.data()) : limit;
        std::memcpy(dest, field.data(), copied);
    }
    dest[copied] = '\0';
    return copied;
}

bool BoundTotalSize(OwnedRecord& record)
{
    if (!record) return true;
    // The total size word ends at byte 12, so a shorter block could not hold it. The size stays
    // the count received: 10 bytes padded to 16 still count as 10, and view() stays empty.
    if (record.size < kRecordHeaderSize) {
        BlockPtr padded(static_cast<std::uint8_t*>(std::calloc(kRecordHeaderSize, 1)));
        if (!padded) return false;
        std::memcpy(padded.get(), record.block.get(), record.size);
        record.block = std::move(padded);
    }
    if (GetU32(record.block.get() + kRecordTotalSizeOffset) > record.size) {
        PutU32(record.block.get() + kRecordTotalSizeOffset, record.size);
    }
    return true;
}

}  // namespace vemo
