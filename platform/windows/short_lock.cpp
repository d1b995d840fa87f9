#include "platform/platform.h"

#include <windows.h>

namespace vemo::platform {

namespace {

static_assert(sizeof(SRWLOCK) <= ShortLock::kStorageSize);
static_assert(sizeof(CONDITION_VARIABLE) <= WakeUp::kStorageSize);

SRWLOCK* LockIn(unsigned char* storage) { return reinterpret_cast<SRWLOCK*>(storage); }

CONDITION_VARIABLE* ConditionIn(unsigned char* storage) { return reinterpret_cast<CONDITION_VARIABLE*>(storage); }

}  // namespace

// A slim reader/writer lock taken exclusively: it never spins and needs no
// tear-down. Both it and condition variables exist since Vista, unlike
// address waits, which need Windows 8.
ShortLock::ShortLock() { InitializeSRWLock(LockIn(storage_)); }

ShortLock::~ShortLock() = default;

void ShortLock::lock() { AcquireSRWLockExclusive(LockIn(storage_)); }

void ShortLock::unlock() { ReleaseSRWLockExclusive(LockIn(storage_)); }

WakeUp::WakeUp() { InitializeConditionVariable(ConditionIn(storage_)); }

WakeUp::~WakeUp() = default;

void WakeUp::wait(ShortLock& held) { SleepConditionVariableSRW(ConditionIn(storage_), LockIn(held.storage_), INFINITE, 0); }

void WakeUp::notify() { WakeConditionVariable(ConditionIn(storage_)); }

std::uintptr_t CurrentThreadId() { return GetCurrentThreadId(); }  // no thread has the id 0

}  // namespace vemo::platform
