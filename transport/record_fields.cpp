#include "transport/record_fields.h"

#include <cstring>
#include <limits>

namespace vemo {

void RecordFields::append(const Entry& entry)
{
    if (count_ == kMaxFields) {
        lost_ = true;
        return;
    }
    entries_[count_++] = entry;
    size_ += kFieldHeaderSize + std::uint64_t{entry.length};
}

RecordFields& RecordFields::u32(std::uint32_t tag, std::uint32_t value)
{
    append({tag, nullptr, 4, value});
    return *this;
}

RecordFields& RecordFields::text(std::uint32_t tag, const char* text)
{
    if (text == nullptr) return *this;
    const std::size_t length = std::strlen(text);
    if (length >= std::numeric_limits<std::uint32_t>::max()) {
        lost_ = true;
        return *this;
    }
    append({tag, text, static_cast<std::uint32_t>(length + 1), 0});
    return *this;
}

RecordFields& RecordFields::bytes(std::uint32_t tag, const void* data, std::uint32_t length)
{
    if (data != nullptr) append({tag, data, length, 0});
    return *this;
}

RecordFields& RecordFields::copiedBytes(std::uint32_t tag, const void* data, std::uint32_t length, FieldCopy copy)
{
    if (data != nullptr) append({tag, data, length, 0, copy});
    return *this;
}

bool RecordFields::addTo(RecordBuilder* builder) const
{
    for (std::size_t i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        const bool added = e.data == nullptr   ? AddU32Field(builder, e.tag, e.value)
                           : e.copy == nullptr ? AddField(builder, e.tag, e.data, e.length)
                                               : AddFieldCopied(builder, e.tag, e.data, e.length, e.copy);
        if (!added) return false;
    }
    return !lost_;
}

BlockPtr BuildRecord(std::uint32_t code, const RecordFields& fields)
{
    // Checked before the cast, since a larger sum would wrap to a small hint. A u32 and the text
    // "abc" sum to 12 + 12 = 24.
    if (fields.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    return BuildRecord(code, fields, static_cast<std::uint32_t>(fields.size()));
}

BlockPtr BuildRecord(std::uint32_t code, const RecordFields& fields, std::uint32_t sizeHint)
{
    RecordBuilder* builder = CreateRecord(code, 0, sizeHint);
    if (builder == nullptr) return nullptr;
    const bool whole = fields.addTo(builder);
    // Finished even after a failed field, because this releases the builder. A list that lost a
    // field can still finish cleanly, so its record is dropped below.
    BlockPtr record(FinishRecord(builder));
    if (!whole) record.reset();
    return record;
}

}  // namespace vemo
