#include "standin/service/decoded_record.h"

#include "transport/record_layout.h"
#include "transport/wire.h"

#include <cstring>

namespace vemo::service {

DataSummary SummariseData(const std::uint8_t* data, std::size_t size)
{
    // The FNV-1a start value, which is also the digest of no bytes; the multiplication wraps
    // modulo 2^64 by design.
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        digest ^= data[i];
        digest *= 0x100000001b3ull;
    }
    return {size, digest};
}

DecodedRecord DecodeRecord(const std::uint8_t* data, std::size_t size)
{
    DecodedRecord record;
    if (data == nullptr || size < kRecordHeaderSize) return record;
    record.code = GetU32(data + kRecordCodeOffset);
    record.secondWord = GetU32(data + kRecordSecondWordOffset);
    record.totalSize = GetU32(data + kRecordTotalSizeOffset);
    record.fieldCount = GetU32(data + kRecordFieldCountOffset);
    if (record.totalSize < kMinRecordSize) return record;
    record.valid = true;

    const std::size_t bound = record.totalSize < size ? record.totalSize : size;
    std::size_t at = kRecordHeaderSize;
    while (bound - at >= kFieldHeaderSize) {
        const std::uint32_t tag = GetU32(data + at);
        const std::uint32_t length = GetU32(data + at + 4);
        // By subtraction: a length near 4 GiB must not wrap the check.
        if (length > bound - at - kFieldHeaderSize) break;
        const std::uint8_t* bytes = data + at + kFieldHeaderSize;
        if (tag == 0) {
            record.endFieldSeen = true;
            record.oddEndField = length != 4 || GetU32(bytes) != 0;
            break;
        }
        record.fields.push_back(RecordField{tag, std::vector<std::uint8_t>(bytes, bytes + length), std::nullopt});
        at += kFieldHeaderSize + length;
    }
    return record;
}

const RecordField* DecodedRecord::find(std::uint32_t tag) const
{
    for (const RecordField& field : fields) {
        if (field.tag == tag) return &field;
    }
    return nullptr;
}

std::vector<std::uint32_t> DecodedRecord::tags() const
{
    std::vector<std::uint32_t> tags;
    tags.reserve(fields.size());
    for (const RecordField& field : fields) tags.push_back(field.tag);
    return tags;
}

std::optional<std::uint32_t> DecodedRecord::u32(std::uint32_t tag) const
{
    const RecordField* field = find(tag);
    // A longer field passes too; its further bytes are ignored.
    if (field == nullptr || field->bytes.size() < 4) return std::nullopt;
    return GetU32(field->bytes.data());
}

std::optional<std::string> DecodedRecord::text(std::uint32_t tag) const
{
    const RecordField* field = find(tag);
    if (field == nullptr) return std::nullopt;
    // An empty vector's data() may be null, which memchr must not be given.
    if (field->bytes.empty()) return std::string();
    const auto* begin = reinterpret_cast<const char*>(field->bytes.data());
    const void* nul = std::memchr(begin, 0, field->bytes.size());
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : field->bytes.size();
    return std::string(begin, length);
}

std::optional<std::vector<std::uint8_t>> DecodedRecord::raw(std::uint32_t tag) const
{
    const RecordField* field = find(tag);
    if (field == nullptr) return std::nullopt;
    return field->bytes;
}

std::optional<DecodedRecord> DecodedRecord::nested(std::uint32_t tag) const
{
    const RecordField* field = find(tag);
    if (field == nullptr) return std::nullopt;
    // A field that is present but holds no record gives a DecodedRecord with valid false, not an
    // empty optional.
    return DecodeRecord(field->bytes);
}

}  // namespace vemo::service
