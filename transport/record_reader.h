// Reading message records that arrive from another process. Every access is
// bounded by the bytes actually at hand: a record that lies about its sizes
// yields no field rather than a read past its block.
#ifndef VEMO_TRANSPORT_RECORD_READER_H
#define VEMO_TRANSPORT_RECORD_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vemo {

// A record and the number of its bytes that may be read: the smaller of its
// total size and the block it came in. Empty when that is under 28 bytes.
struct RecordView {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

// A field that lies wholly inside its record: header and data both.
class Field {
public:
    Field() = default;
    Field(const std::uint8_t* at, const std::uint8_t* limit) : at_(at), limit_(limit) {}

    explicit operator bool() const { return at_ != nullptr; }
    std::uint32_t tag() const;
    std::uint32_t length() const;
    const std::uint8_t* data() const { return at_ + 8; }
    const std::uint8_t* address() const { return at_; }
    const std::uint8_t* limit() const { return limit_; }

private:
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* limit_ = nullptr;
};

// Views available bytes at record as a record.
RecordView ViewRecord(const void* record, std::size_t available);

// The first top-level field with tag (tag 0 finds the end field), or none.
Field FindField(RecordView record, std::uint32_t tag);

// The first field after field with tag, or none; bounded by field's record.
Field FindNextField(Field field, std::uint32_t tag);

// The field after field, or none after the end field or at the bound.
Field NextField(Field field);

// The field's data viewed as a nested record, bounded by the field.
RecordView NestedRecord(Field field);

// The first four bytes of the field's data; false when it has fewer.
bool ReadFieldU32(Field field, std::uint32_t& value);

// Copies the field's text into dest, up to its NUL, the field's end or
// destSize - 1 bytes, whichever comes first, and terminates it. destSize must
// be at least 1. Returns the number of characters copied.
std::size_t CopyFieldText(Field field, char* dest, std::size_t destSize);

// A received block, owned and released with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using BlockPtr = std::unique_ptr<std::uint8_t, FreeDeleter>;

struct OwnedRecord {
    BlockPtr block;
    std::uint32_t size = 0;  // bytes received

    RecordView view() const { return ViewRecord(block.get(), block ? size : 0); }
    explicit operator bool() const { return block != nullptr; }
};

// Makes a received record safe for a reader that knows only its total size,
// as a component's callback does: a block shorter than the record header is
// zero-filled to it, and a total size beyond the bytes received becomes
// their count. False, with the record unchanged, when no memory could be had.
bool BoundTotalSize(OwnedRecord& record);

}  // namespace vemo

#endif
