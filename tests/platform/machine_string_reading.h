// A read of a machine string into a buffer first filled with junk, so an
// empty result shows, checked to end inside the buffer.
#ifndef VEMO_TESTS_PLATFORM_MACHINE_STRING_READING_H
#define VEMO_TESTS_PLATFORM_MACHINE_STRING_READING_H

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vemo::testing {

inline bool ReadIntoJunk(const char* key, const char* value, std::string& out, std::size_t size = 260)
{
    std::string buffer(size, 'x');
    const bool ok = platform::ReadMachineString(key, value, buffer.data(), size);
    out.assign(buffer.c_str(), ::strnlen(buffer.c_str(), size));
    EXPECT_LT(out.size(), size) << "the result must be terminated inside the buffer";
    return ok;
}

}  // namespace vemo::testing

#endif
