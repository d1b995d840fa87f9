#include "platform/platform.h"

#include <windows.h>

#include <new>

namespace vemo::platform {

namespace {

struct Start {
    void (*body)();
};

DWORD WINAPI Run(LPVOID parameter)
{
    auto* start = static_cast<Start*>(parameter);
    void (*body)() = start->body;
    delete start;
    try {
        body();
    } catch (...) {
        // An exception leaving a thread would end the host process.
    }
    return 0;
}

}  // namespace

ThreadHandle StartThread(void (*body)())
{
    if (body == nullptr) {
        return 0;
    }
    auto* start = new (std::nothrow) Start{body};
    if (start == nullptr) {
        return 0;
    }
    HANDLE thread = CreateThread(nullptr, 0, Run, start, 0, nullptr);
    if (thread == nullptr) {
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
