// The byte layout of a message record: a 16-byte header (code, second word,
// total size, field count), then fields of tag, length and data, closed by
// one end field. Shared by whoever writes or reads records.
#ifndef VEMO_TRANSPORT_RECORD_LAYOUT_H
#define VEMO_TRANSPORT_RECORD_LAYOUT_H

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

}  // namespace vemo

#endif
