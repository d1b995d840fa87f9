#include "standin/service/record_writer.h"

#include "transport/record_layout.h"
#include "transport/wire.h"

#include <stdexcept>

namespace vemo::service {

namespace {

constexpr std::size_t kLargestRecord = 0xFFFFFFFFu;

}  // namespace

RecordWriter::RecordWriter(std::uint32_t code, std::uint32_t secondWord) : code_(code), secondWord_(secondWord)
{
    restart();
}

void RecordWriter::restart()
{
    bytes_.assign(kRecordHeaderSize, 0);
    PutU32(bytes_.data() + kRecordCodeOffset, code_);
    PutU32(bytes_.data() + kRecordSecondWordOffset, secondWord_);
    fieldCount_ = 0;
}

void RecordWriter::putWord(std::uint32_t value)
{
    std::uint8_t word[4];
    PutU32(word, value);
    bytes_.insert(bytes_.end(), word, word + 4);
}

RecordWriter& RecordWriter::raw(std::uint32_t tag, const void* data, std::size_t size)
{
    // Sizes are 32-bit words on the wire; a record must stay expressible.
    const std::size_t used = bytes_.size() + kFieldHeaderSize + kEndFieldSize;
    // Testing used first keeps the subtraction from wrapping. With no fields yet, used is 16 + 8 +
    // 12 = 36, so the first field may hold up to 0xFFFFFFFF - 36 bytes.
    if (used > kLargestRecord || size > kLargestRecord - used) {
        throw std::length_error("record too large");
    }
    putWord(tag);
    putWord(static_cast<std::uint32_t>(size));
    // An empty vector may hand over a null pointer, so data is not touched when there is nothing
    // to copy.
    if (size > 0) {
        const auto* from = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), from, from + size);
    }
    ++fieldCount_;
    return *this;
}

RecordWriter& RecordWriter::raw(std::uint32_t tag, const std::vector<std::uint8_t>& bytes)
{
    return raw(tag, bytes.data(), bytes.size());
}

RecordWriter& RecordWriter::u32(std::uint32_t tag, std::uint32_t value)
{
    std::uint8_t word[4];
    PutU32(word, value);
    return raw(tag, word, sizeof word);
}

RecordWriter& RecordWriter::text(std::uint32_t tag, std::string_view text)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return raw(tag, bytes);
}

RecordWriter& RecordWriter::nested(std::uint32_t tag, const std::vector<std::uint8_t>& record)
{
    return raw(tag, record);
}

std::vector<std::uint8_t> RecordWriter::finish()
{
    // Every add kept room for the end field, so it always fits.
    putWord(0);
    putWord(4);
    putWord(0);
    ++fieldCount_;
    PutU32(bytes_.data() + kRecordTotalSizeOffset, static_cast<std::uint32_t>(bytes_.size()));
    PutU32(bytes_.data() + kRecordFieldCountOffset, fieldCount_);
    std::vector<std::uint8_t> record;
    record.swap(bytes_);
    restart();
    return record;
}

}  // namespace vemo::service
