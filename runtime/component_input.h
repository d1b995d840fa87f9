// The component's texts and blocks, copied into the library's memory once,
// at the edge, before anything is built from them. A bad address fails the
// copy, and with it the export alone.
#ifndef VEMO_RUNTIME_COMPONENT_INPUT_H
#define VEMO_RUNTIME_COMPONENT_INPUT_H

#include <cstdint>

namespace vemo {

// A copy of a NUL-terminated text of the component; a null text stays null.
class ComponentText {
public:
    ComponentText() = default;
    ~ComponentText();
    ComponentText(const ComponentText&) = delete;
    ComponentText& operator=(const ComponentText&) = delete;

    // False when the text could not be read or no memory was left for it.
    bool read(const char* text);
    // The copy, or null for a null text.
    const char* get() const { return text_; }

private:
    char* text_ = nullptr;  // from malloc
};

// A copy of size bytes of the component's block; a null block stays null.
class ComponentBlock {
public:
    ComponentBlock() = default;
    ~ComponentBlock();
    ComponentBlock(const ComponentBlock&) = delete;
    ComponentBlock& operator=(const ComponentBlock&) = delete;

    // False when the block could not be read, is larger than any record
    // could carry, or no memory was left for it.
    bool read(const void* block, std::uint32_t size);
    const void* get() const { return bytes_; }

private:
    void* bytes_ = nullptr;  // from malloc
};

}  // namespace vemo

#endif
