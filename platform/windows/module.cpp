#include "platform/platform.h"

#include <windows.h>

#include <cstring>

// windows.h defines FreeModule as a macro for FreeLibrary; ours is a function.
#undef FreeModule

namespace vemo::platform {

ModuleHandle LoadModule(const char* pathOrName)
{
    if (pathOrName == nullptr || pathOrName[0] == '\0') {
        return 0;
    }
    // A bare name is looked for in the application's and the system's
    // folders only: the plain search order would also take it from the
    // current directory, where anyone who can write there could plant it.
    if (std::strpbrk(pathOrName, "\\/:") == nullptr) {
        return reinterpret_cast<ModuleHandle>(LoadLibraryExA(pathOrName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    }
    // A path is searched as its own folder first for the libraries it
    // imports, so a transport can bring its helpers beside it.
    return reinterpret_cast<ModuleHandle>(LoadLibraryExA(pathOrName, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* FindFunction(ModuleHandle module, const char* name)
{
    if (module == 0 || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void FreeModule(ModuleHandle module)
{
    if (module != 0) {
        FreeLibrary(reinterpret_cast<HMODULE>(module));
    }
}

const char* TransportLibraryName() { return "IPC.dll"; }

char PathSeparator() { return '\\'; }

}  // namespace vemo::platform
