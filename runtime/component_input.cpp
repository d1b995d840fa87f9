#include "runtime/component_input.h"

#include "transport/foreign_edge.h"
#include "transport/record_layout.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace vemo {

ComponentText::~ComponentText() { std::free(text_); }

bool ComponentText::read(const char* text)
{
    std::free(text_);
    text_ = nullptr;
    if (text == nullptr) return true;
    std::size_t length = 0;
    if (!ReadComponentTextLength(text, length)) return false;
    // The text may change while it is copied: the length counted is kept.
    char* copy = length < SIZE_MAX ? static_cast<char*>(std::malloc(length + 1)) : nullptr;
    if (copy == nullptr) return false;
    if (!ReadComponentMemory(copy, text, length)) {
        std::free(copy);
        return false;
    }
    copy[length] = '\0';
    text_ = copy;
    return true;
}

ComponentBlock::~ComponentBlock() { std::free(bytes_); }

bool ComponentBlock::read(const void* block, std::uint32_t size)
{
    std::free(bytes_);
    bytes_ = nullptr;
    if (block == nullptr) return true;
    // Judged before anything is allocated or read.
    if (size > std::numeric_limits<std::uint32_t>::max() - kMinRecordSize - kFieldHeaderSize) return false;
    // One byte at least, so that an empty block is still a block.
    void* copy = std::malloc(size > 0 ? size : 1);
    if (copy == nullptr) return false;
    if (!ReadComponentMemory(copy, block, size)) {
        std::free(copy);
        return false;
    }
    bytes_ = copy;
    return true;
}

}  // namespace vemo
