// The component's texts, copied into the library's memory once,
// at the edge, before anything is built from them. A bad address fails the
// copy, and with it the export alone.
#ifndef VEMO_RUNTIME_COMPONENT_INPUT_H
#define VEMO_RUNTIME_COMPONENT_INPUT_H

#include <cstddef>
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
    // Names and short texts need no allocation.
    static constexpr std::size_t kInlineSize = 64;
    char* text_ = nullptr;  // inline_, a block from malloc, or null
    char inline_[kInlineSize];
};

}  // namespace vemo

#endif
