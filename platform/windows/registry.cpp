#include "platform/machine_string.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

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
    char* expanded = needed < MAXDWORD ? static_cast<char*>(std::malloc(needed + 1)) : nullptr;
    if (expanded == nullptr) {
        return false;
    }
    const DWORD written = ExpandEnvironmentStringsA(text, expanded, needed + 1);
    bool ok = written != 0 && written <= needed + 1;
    if (ok) {
        expanded[needed] = '\0';
        const std::size_t length = std::strlen(expanded);
        ok = length < room;
        if (ok) {
            std::memcpy(text, expanded, length + 1);
        }
    }
    std::free(expanded);
    return ok;
}

}  // namespace

bool QueryMachineString(const char* key, const char* value, char* buffer, std::size_t size)
{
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
