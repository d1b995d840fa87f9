#include "runtime/component_input.h"

#include "transport/foreign_edge.h"
#include "transport/record_layout.h"

#include <limits>

namespace vemo {

bool ComponentText::read(const char* text)
{
    null_ = text == nullptr;
    text_.clear();
    if (null_) return true;
    std::size_t length = 0;
    if (!ReadComponentTextLength(text, length)) return false;
    // The text may change while it is copied: the length counted is kept.
    text_.resize(length);
    return ReadComponentMemory(text_.data(), text, length);
}

bool ComponentBlock::read(const void* block, std::uint32_t size)
{
    null_ = block == nullptr;
    bytes_.reset();
    if (null_) return true;
    // Judged before anything is allocated or read.
    if (size > std::numeric_limits<std::uint32_t>::max() - kMinRecordSize - kFieldHeaderSize) return false;
    // One byte at least, so that an empty block is still a block.
    bytes_.reset(new std::uint8_t[size > 0 ? size : 1]);
    return ReadComponentMemory(bytes_.get(), block, size);
}

}  // namespace vemo
