// The component's texts and blocks, copied into the library's memory once,
// at the edge, before anything is built from them. A bad address fails the
// copy, and with it the export alone.
#ifndef VEMO_RUNTIME_COMPONENT_INPUT_H
#define VEMO_RUNTIME_COMPONENT_INPUT_H

#include <cstdint>
#include <memory>
#include <string>

namespace vemo {

// A copy of a NUL-terminated text of the component; a null text stays null.
class ComponentText {
public:
    // False when the text could not be read.
    bool read(const char* text);
    // The copy, or null for a null text.
    const char* get() const { return null_ ? nullptr : text_.c_str(); }

private:
    std::string text_;
    bool null_ = true;
};

// A copy of size bytes of the component's block; a null block stays null.
class ComponentBlock {
public:
    // False when the block could not be read, or is larger than any record
    // could carry.
    bool read(const void* block, std::uint32_t size);
    const void* get() const { return null_ ? nullptr : bytes_.get(); }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    bool null_ = true;
};

}  // namespace vemo

#endif
