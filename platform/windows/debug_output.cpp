#include "platform/platform.h"

#include <windows.h>

#include <cstring>

namespace vemo::platform {

void DebugOutput(const char* line) noexcept { OutputDebugStringA(line); }

bool CodeLocation(std::uintptr_t address, char* name, std::size_t size, std::uintptr_t& offset) noexcept
{
    if (size == 0) return false;
    name[0] = '\0';
    HMODULE module = nullptr;
    if (address == 0 ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &module)) {
        return false;
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length >= sizeof path) return false;
    const char* file = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') file = c + 1;
    }
    std::strncpy(name, file, size - 1);
    name[size - 1] = '\0';
    offset = address - reinterpret_cast<std::uintptr_t>(module);
    return true;
}

}  // namespace vemo::platform
