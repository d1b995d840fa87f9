#include "platform/platform.h"

#include <mutex>
#include <new>

namespace vemo::platform {

namespace {

static_assert(sizeof(std::recursive_mutex) <= 64, "the lock's storage is too small");
static_assert(alignof(std::recursive_mutex) <= 16, "the lock's storage is not aligned enough");

std::recursive_mutex& Held(unsigned char* storage)
{
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}

}  // namespace

void ReentrantLock::setUp()
{
    // Building the mutex again would pull it from under a thread holding it.
    if (ready()) {
        return;
    }
    new (storage_) std::recursive_mutex();
    ready_.store(true, std::memory_order_release);
}

void ReentrantLock::tearDown()
{
    if (!ready()) {
        return;
    }
    ready_.store(false, std::memory_order_release);
    Held(storage_).~recursive_mutex();
}

void ReentrantLock::enter()
{
    Held(storage_).lock();
}

void ReentrantLock::leave()
{
    Held(storage_).unlock();
}

}  // namespace vemo::platform
