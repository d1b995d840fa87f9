#include "platform/platform.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include <pthread.h>

namespace vemo::platform {

namespace {

static_assert(sizeof(std::mutex) <= ShortLock::kStorageSize && alignof(std::mutex) <= 16);
static_assert(sizeof(std::condition_variable) <= WakeUp::kStorageSize && alignof(std::condition_variable) <= 16);

std::mutex& MutexIn(unsigned char* storage) { return *std::launder(reinterpret_cast<std::mutex*>(storage)); }

std::condition_variable& ConditionIn(unsigned char* storage)
{
    return *std::launder(reinterpret_cast<std::condition_variable*>(storage));
}

}  // namespace

ShortLock::ShortLock() { new (storage_) std::mutex(); }

ShortLock::~ShortLock() { MutexIn(storage_).~mutex(); }

void ShortLock::lock() { MutexIn(storage_).lock(); }

void ShortLock::unlock() { MutexIn(storage_).unlock(); }

WakeUp::WakeUp() { new (storage_) std::condition_variable(); }

WakeUp::~WakeUp() { ConditionIn(storage_).~condition_variable(); }

void WakeUp::wait(ShortLock& held)
{
    std::unique_lock<std::mutex> hold(MutexIn(held.storage_), std::adopt_lock);
    ConditionIn(storage_).wait(hold);
    hold.release();
}

void WakeUp::notify() { ConditionIn(storage_).notify_one(); }

std::uintptr_t CurrentThreadId()
{
    // The address of the thread's descriptor: never 0.
    static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));
    return static_cast<std::uintptr_t>(pthread_self());
}

}  // namespace vemo::platform
