#include "platform/platform.h"

#include <dlfcn.h>

namespace vemo::platform {

ModuleHandle LoadModule(const char* pathOrName)
{
    if (pathOrName == nullptr || pathOrName[0] == '\0') {
        return 0;
    }
    // RTLD_NOW: a library with an unresolved symbol fails here rather than
    // at its first call. RTLD_LOCAL: its symbols stay out of the host's way.
    return reinterpret_cast<ModuleHandle>(::dlopen(pathOrName, RTLD_NOW | RTLD_LOCAL));
}

void* FindFunction(ModuleHandle module, const char* name)
{
    if (module == 0 || name == nullptr) {
        return nullptr;
    }
    return ::dlsym(reinterpret_cast<void*>(module), name);
}

void FreeModule(ModuleHandle module)
{
    if (module != 0) {
        ::dlclose(reinterpret_cast<void*>(module));
    }
}

const char* TransportLibraryName() { return "libIPC.so"; }

char PathSeparator() { return '/'; }

}  // namespace vemo::platform
