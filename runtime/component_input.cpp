#include "runtime/component_input.h"

#include "transport/foreign_edge.h"
#include "transport/record_layout.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace vemo {

namespace {

void Release(char* text, const char* inlineText)
{
    if (text != inlineText) std::free(text);
}

}  // namespace

ComponentText::~ComponentText() { Release(text_, inline_); }

bool ComponentText::read(const char* text)
{
    Release(text_, inline_);
    text_ = nullptr;
    if (text == nullptr) return true;
    std::size_t length = 0;
    if (!ReadComponentTextLength(text, length)) return false;
    // The text may change while it is copied: the length counted is kept.
    char* copy = length < kInlineSize ? inline_
                 : length < SIZE_MAX  ? static_cast<char*>(std::malloc(length + 1))
                                      : nullptr;
    if (copy == nullptr) return false;
    if (!ReadComponentMemory(copy, text, length)) {
        Release(copy, inline_);
        return false;
    }
    copy[length] = '\0';
    text_ = copy;
    return true;
}

}  // namespace vemo
