#include "runtime/client_state.h"

#include <cstring>

namespace vemo {

ClientState g_client;

void EnterRequestLock() { g_client.requestLock.enter(); }

void LeaveRequestLock() { g_client.requestLock.leave(); }

RequestLockGuard::RequestLockGuard()
{
    if (g_client.requestLock.ready()) {
        EnterRequestLock();
        held_ = true;
    }
}

RequestLockGuard::~RequestLockGuard()
{
    if (held_) LeaveRequestLock();
}

void RequestLockGuard::LeaveAfterFault(void* guard)
{
    if (static_cast<RequestLockGuard*>(guard)->held_) LeaveRequestLock();
}

void SnapshotTaskName(char (&taskName)[kTaskNameSize])
{
    std::lock_guard<std::mutex> lock(g_client.profile.lock);
    std::memcpy(taskName, g_client.profile.taskName, kTaskNameSize);
    taskName[kTaskNameSize - 1] = '\0';
}

VemoClientCallback CallbackFor(std::uint32_t kind)
{
    if (kind < 1 || kind > kCallbackKinds) return nullptr;
    return g_client.callbacks[kind - 1].load(std::memory_order_acquire);
}

}  // namespace vemo
