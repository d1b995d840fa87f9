#include "platform/platform.h"

#include <windows.h>

namespace vemo::platform {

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
    const LONG status =
        RegQueryValueExA(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length);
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
    if (!ok) {
        buffer[0] = '\0';
    }
    return ok;
}

}  // namespace vemo::platform
