#include "platform/platform.h"

#include <windows.h>

#include <new>

namespace vemo::platform {

namespace {

struct Start {
    void (*body)();
    // The thread's own reference to the module holding its code, so a host
    // that unloads the library while the thread runs does not pull the code
    // from under it; released as the thread exits. 0 when none was had.
    HMODULE module;
};

// The module that holds this code: the library, or the program it is
// linked into.
HMODULE TakeModuleReference()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&TakeModuleReference),
                            &module)) {
        return nullptr;
    }
    return module;
}

DWORD WINAPI Run(LPVOID parameter)
{
    auto* start = static_cast<Start*>(parameter);
    void (*body)() = start->body;
    HMODULE module = start->module;
    delete start;
    try {
        body();
    } catch (...) {
        // An exception leaving a thread would end the host process.
    }
    if (module != nullptr) {
        FreeLibraryAndExitThread(module, 0);
    }
    return 0;
}

}  // namespace

ThreadHandle StartThread(void (*body)())
{
    if (body == nullptr) {
        return 0;
    }
    auto* start = new (std::nothrow) Start{body, nullptr};
    if (start == nullptr) {
        return 0;
    }
    start->module = TakeModuleReference();
    HANDLE thread = CreateThread(nullptr, 0, Run, start, 0, nullptr);
    if (thread == nullptr) {
        if (start->module != nullptr) {
            FreeLibrary(start->module);
        }
        delete start;
        return 0;
    }
    return reinterpret_cast<ThreadHandle>(thread);
}

void RaiseThreadPriority(ThreadHandle thread)
{
    if (thread != 0) {
        SetThreadPriority(reinterpret_cast<HANDLE>(thread), THREAD_PRIORITY_ABOVE_NORMAL);
    }
}

void JoinThread(ThreadHandle thread)
{
    if (thread == 0) {
        return;
    }
    WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(thread));
}

}  // namespace vemo::platform
