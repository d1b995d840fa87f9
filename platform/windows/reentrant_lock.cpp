#include "platform/platform.h"

#include <windows.h>

#include <new>

namespace vemo::platform {

namespace {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "the lock's storage is too small");
static_assert(alignof(CRITICAL_SECTION) <= 16, "the lock's storage is not aligned enough");

CRITICAL_SECTION* Section(unsigned char* storage) { return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage)); }

}  // namespace

void ReentrantLock::setUp()
{
    // Initialising the section again would pull it from under its holder.
    if (ready()) {
        return;
    }
    InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
    ready_.store(true, std::memory_order_release);
}

void ReentrantLock::tearDown()
{
    if (!ready()) {
        return;
    }
    ready_.store(false, std::memory_order_release);
    DeleteCriticalSection(Section(storage_));
}

void ReentrantLock::enter()
{
    CRITICAL_SECTION* section = Section(storage_);
    if (TryEnterCriticalSection(section)) {
        return;
    }
    waiters_.fetch_add(1, std::memory_order_relaxed);
    EnterCriticalSection(section);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
}

void ReentrantLock::leave() { LeaveCriticalSection(Section(storage_)); }

}  // namespace vemo::platform
