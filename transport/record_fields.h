// The fields of one outgoing record, listed before it is built, so that the
// record's size hint is the sum of exactly the fields it will hold.
#ifndef VEMO_TRANSPORT_RECORD_FIELDS_H
#define VEMO_TRANSPORT_RECORD_FIELDS_H

#include "transport/record_builder.h"
#include "transport/record_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vemo {

class RecordFields {
public:
    // Each adds one field after those listed before it. A null text or data
    // address adds nothing, as the builder does.
    RecordFields& u32(std::uint32_t tag, std::uint32_t value);
    RecordFields& text(std::uint32_t tag, const char* text);
    RecordFields& bytes(std::uint32_t tag, const void* data, std::uint32_t length);
    // Bytes in the component's memory, copied once, straight into the
    // record, by copy; a failed copy fails the build.
    RecordFields& copiedBytes(std::uint32_t tag, const void* data, std::uint32_t length, FieldCopy copy);

    // 8 + length for each field: the exact size hint.
    std::uint64_t size() const { return size_; }

    // Adds the fields in order; false when one was refused or the list could
    // not hold them all.
    bool addTo(RecordBuilder* builder) const;

private:
    struct Entry {
        std::uint32_t tag = 0;
        const void* data = nullptr;  // null: the 32-bit value
        std::uint32_t length = 0;
        std::uint32_t value = 0;
        FieldCopy copy = nullptr;  // null: a plain copy
    };
    void append(const Entry& entry);

    static constexpr std::size_t kMaxFields = 8;
    std::array<Entry, kMaxFields> entries_{};
    std::size_t count_ = 0;
    std::uint64_t size_ = 0;
    bool lost_ = false;
};

// The finished record of code holding fields, sized by them; none when no
// memory could be had or a field did not fit.
BlockPtr BuildRecord(std::uint32_t code, const RecordFields& fields);

// The same with a hint of the caller's; a hint short of the fields gives none.
BlockPtr BuildRecord(std::uint32_t code, const RecordFields& fields, std::uint32_t sizeHint);

}  // namespace vemo

#endif
