// Building message records on the service's side: header, tagged fields in
// the order added, one end field. Written apart from the component's own
// builder so that each side checks the other's reading of the format.
#ifndef VEMO_SERVICE_RECORD_WRITER_H
#define VEMO_SERVICE_RECORD_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vemo::service {

class RecordWriter {
public:
    // Starts a record with its code and second word.
    explicit RecordWriter(std::uint32_t code, std::uint32_t secondWord = 0);

    // Adds a 32-bit little-endian field.
    RecordWriter& u32(std::uint32_t tag, std::uint32_t value);
    // Adds a text field with its terminating NUL.
    RecordWriter& text(std::uint32_t tag, std::string_view text);
    // Adds a field of raw bytes, also none.
    RecordWriter& raw(std::uint32_t tag, const void* data, std::size_t size);
    RecordWriter& raw(std::uint32_t tag, const std::vector<std::uint8_t>& bytes);
    // Adds a finished record whole as the data of one field.
    RecordWriter& nested(std::uint32_t tag, const std::vector<std::uint8_t>& record);

    // The finished record: end field, total size and field count written.
    // The writer then starts a new record with the same code.
    std::vector<std::uint8_t> finish();

private:
    void restart();
    void putWord(std::uint32_t value);

    std::uint32_t code_;
    std::uint32_t secondWord_;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t fieldCount_ = 0;
};

}  // namespace vemo::service

#endif
