#include "pipe_name.h"

#include "pipe_security.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace vemo::ipc {

namespace {

// The system's limit for a whole pipe name.
constexpr std::size_t kLongestPipeName = 256;

std::string Scope()
{
    const DWORD needed = ::GetEnvironmentVariableA("VEMO_IPC_DIR", nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::string value(needed, '\0');
    const DWORD length = ::GetEnvironmentVariableA("VEMO_IPC_DIR", value.data(), needed);
    // Empty, or changed by another thread in between.
    if (length == 0 || length >= needed) {
        return {};
    }
    // 64-bit FNV-1a: short, and a fixed length keeps names unambiguous.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (DWORD i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(value[i]);
        hash *= 0x100000001b3ull;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i) {
        hex[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
        hash >>= 4;
    }
    return hex;
}

}  // namespace

std::optional<std::string> PipeName(const char* name)
{
    if (name == nullptr) {
        return std::nullopt;
    }
    // The scan stops past the longest name there is room for, so an
    // unterminated or huge name costs no more than that.
    const std::size_t length = ::strnlen(name, kLongestPipeName + 1);
    if (length == 0 || length > kLongestPipeName || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::memchr(name, '/', length) != nullptr || std::memchr(name, '\\', length) != nullptr) {
        return std::nullopt;
    }
    const auto sid = CurrentUserSid();
    if (!sid) {
        return std::nullopt;
    }
    std::string pipe = "\\\\.\\pipe\\vemo-ipc." + *sid + "." + Scope() + "." + std::string(name, length);
    if (pipe.size() > kLongestPipeName) {
        return std::nullopt;
    }
    return pipe;
}

}  // namespace vemo::ipc
