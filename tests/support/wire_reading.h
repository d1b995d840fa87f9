// Reading records in tests.
#ifndef VEMO_TESTS_WIRE_READING_H
#define VEMO_TESTS_WIRE_READING_H

#include "transport/record_builder.h"
#include "transport/record_reader.h"
#include "transport/wire.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vemo::testing {

// Copies a finished record and releases it.
inline std::vector<std::uint8_t> TakeRecord(std::uint8_t* record)
{
    std::vector<std::uint8_t> out;
    if (record == nullptr) return out;
    out.assign(record, record + GetU32(record + 8));
    std::free(record);
    return out;
}

inline std::uint32_t FieldU32(RecordView record, std::uint32_t tag)
{
    std::uint32_t value = 0xDEADBEEF;
    ReadFieldU32(FindField(record, tag), value);
    return value;
}

// The field's text without its NUL; "<none>" when absent.
inline std::string FieldText(RecordView record, std::uint32_t tag)
{
    const Field f = FindField(record, tag);
    if (!f) return "<none>";
    std::string s(reinterpret_cast<const char*>(f.data()), f.length());
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

// Tags of the top-level fields in order, the end field included.
inline std::vector<std::uint32_t> FieldTags(RecordView record)
{
    std::vector<std::uint32_t> tags;
    std::size_t offset = 16;
    while (record.data != nullptr && offset + 8 <= record.size) {
        const std::uint32_t tag = GetU32(record.data + offset);
        const std::uint32_t length = GetU32(record.data + offset + 4);
        tags.push_back(tag);
        if (tag == 0 || length > record.size - offset - 8) break;
        offset += 8 + length;
    }
    return tags;
}

}  // namespace vemo::testing

#endif
