#include "platform/platform.h"

#include <cstring>

namespace vemo::platform {

// A bad address here is a signal, and a library must leave its host's
// signals alone: the copy and the count simply run.
bool CopyForeign(void* destination, const void* source, std::size_t size, ForeignFault&) noexcept
{
    if (size > 0) std::memcpy(destination, source, size);
    return true;
}

bool ForeignTextLength(const char* text, std::size_t& length, ForeignFault&) noexcept
{
    length = std::strlen(text);
    return true;
}

}  // namespace vemo::platform
