#include "platform/platform.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace vemo::platform {

namespace {

// Replaces the %NAME% references in text by the process's environment.
// False when the result does not fit room bytes with its NUL. The narrow
// expansion may ask for a byte more than it writes, so it goes through a
// buffer of its own first.
bool ExpandInPlace(char* text, DWORD room)
{
    const DWORD needed = ExpandEnvironmentStringsA(text, nullptr, 0);
    if (needed == 0) {
        return false;
    }
    std::string expanded(needed + 1, '\0');
    const DWORD written = ExpandEnvironmentStringsA(text, expanded.data(), needed + 1);
    if (written == 0 || written > needed + 1) {
        return false;
    }
    const std::size_t length = std::strlen(expanded.c_str());
    if (length >= room) {
        return false;
    }
    std::memcpy(text, expanded.c_str(), length + 1);
    return true;
}

}  // namespace

bool ReadMachineString(const char* key, const char* value, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    buffer[0] = '\0';
    if (key == nullptr) {
        return false;
    }
    HKEY opened = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, key, &opened) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD room = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    DWORD type = 0;
    DWORD length = room;
    const LONG status = RegQueryValueExA(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length);
    RegCloseKey(opened);

    // The registry keeps a string's NUL only if its writer stored one: the
    // text read must end with one, or leave room for it.
    bool ok = status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && length <= room;
    if (ok && (length == 0 || buffer[length - 1] != '\0')) {
        ok = length < room;
        if (ok) {
            buffer[length] = '\0';
        }
    }
    if (ok && type == REG_EXPAND_SZ) {
        ok = ExpandInPlace(buffer, room);
    }
    if (!ok) {
        buffer[0] = '\0';
    }
    return ok;
}

}  // namespace vemo::platform
