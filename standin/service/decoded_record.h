// A message record taken apart into owned fields. Records come from a
// component, so decoding never trusts a size: it stays inside the bytes
// received and inside the record's own total size, and reports what it met.
#ifndef VEMO_SERVICE_DECODED_RECORD_H
#define VEMO_SERVICE_DECODED_RECORD_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vemo::service {

// What stands for data too large to keep: its size and a 64-bit FNV-1a
// digest of its bytes.
struct DataSummary {
    std::size_t size = 0;
    std::uint64_t digest = 0;
    bool operator==(const DataSummary&) const = default;
};

DataSummary SummariseData(const std::uint8_t* data, std::size_t size);

struct RecordField {
    std::uint32_t tag = 0;
    std::vector<std::uint8_t> bytes;
    // Set when bytes were dropped to keep a log small; bytes is then empty.
    std::optional<DataSummary> summary;
};

struct DecodedRecord {
    // False when the bytes hold no whole 16-byte header or the total size
    // is below the smallest record; nothing else is then filled.
    bool valid = false;
    std::uint32_t code = 0;
    std::uint32_t secondWord = 0;
    std::uint32_t totalSize = 0;
    std::uint32_t fieldCount = 0;  // as the header says
    // True when the walk met the end field; false when a field ran past the
    // bound or the bound came first.
    bool endFieldSeen = false;
    // Set when the end field's data was not the 4-byte zero it should be.
    bool oddEndField = false;
    // The data fields in record order; the end field is not among them.
    std::vector<RecordField> fields;

    // The first field with tag, or null.
    const RecordField* find(std::uint32_t tag) const;
    // True when a field with tag is present.
    bool has(std::uint32_t tag) const { return find(tag) != nullptr; }
    // The tags of the data fields, in order.
    std::vector<std::uint32_t> tags() const;
    // The first four bytes of the field, little-endian; none when absent or
    // shorter.
    std::optional<std::uint32_t> u32(std::uint32_t tag) const;
    // The field's text up to its first NUL (or its end when it has none).
    std::optional<std::string> text(std::uint32_t tag) const;
    // The field's bytes as they came.
    std::optional<std::vector<std::uint8_t>> raw(std::uint32_t tag) const;
    // The field's data decoded as a record of its own, bounded by the field.
    std::optional<DecodedRecord> nested(std::uint32_t tag) const;
};

// Decodes size bytes at data. The walk is bounded by the smaller of size
// and the record's total size.
DecodedRecord DecodeRecord(const std::uint8_t* data, std::size_t size);

// Decodes a whole received block.
inline DecodedRecord DecodeRecord(const std::vector<std::uint8_t>& block)
{
    return DecodeRecord(block.data(), block.size());
}

}  // namespace vemo::service

#endif
