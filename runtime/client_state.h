// The one client state of the process. Everything here is zero when the
// library is loaded; init and done reset only what they own, so callbacks,
// the alert table, the last status and the attach state survive a cycle.
#ifndef VEMO_RUNTIME_CLIENT_STATE_H
#define VEMO_RUNTIME_CLIENT_STATE_H

#include "platform/platform.h"
#include "transport/ipc_binding.h"
#include "vemo_client.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vemo {

constexpr std::uint32_t kStopRequested = 0xFFFFFFFF;
constexpr std::size_t kAlertCapacity = 30;
constexpr std::size_t kAlertNameSize = 512;
constexpr std::size_t kTaskNameSize = 256;
constexpr std::size_t kCallbackKinds = 11;

struct AlertEntry {
    char name[kAlertNameSize];
    std::uint32_t id;
    std::uint32_t enabled;
};

// What an attach gives the component: its task name and the alerts the
// service wants. The worker thread rewrites it while reports read it, so it
// sits behind a lock of its own, held only while copying and never across a
// transfer: a report carries either the old or the new values, never a mix.
struct ServiceProfile {
    std::mutex lock;
    char taskName[kTaskNameSize] = {};
    AlertEntry alerts[kAlertCapacity] = {};
    std::uint32_t alertCount = 0;
};

struct ClientState {
    // Serialises every exchange on serviceConnection, first frame to last.
    platform::ReentrantLock requestLock;

    // 0 = run; any other value ends the worker thread's loops.
    std::atomic<std::uint32_t> stopFlag{0};
    ServiceProfile profile;
    std::atomic<std::uint32_t> componentId{0};
    std::atomic<VemoAllocProc> allocProc{nullptr};
    std::atomic<VemoFreeProc> freeProc{nullptr};
    std::atomic<std::uint32_t> currentStatus{0};
    std::atomic<std::uint32_t> attached{0};
    std::atomic<std::uint32_t> serviceConnection{0};
    std::atomic<std::uint32_t> serverHandle{0};
    std::atomic<std::uint32_t> initialised{0};
    std::atomic<VemoClientCallback> callbacks[kCallbackKinds] = {};

    // Touched only by init and done, on the component's thread.
    platform::MutexHandle instanceMutex = 0;
    platform::ThreadHandle workerThread = 0;
    platform::ModuleHandle ipcModule = 0;
    // Filled while loading, then published through g_ipc.
    IpcFunctions ipcTable;
};

extern ClientState g_client;

// Holds requestLock for its scope, re-entrantly, and leaves it also when a
// processor fault ends the scope. Holds nothing when the lock was never set
// up, which callers treat as a failed exchange.
class RequestLockGuard {
public:
    RequestLockGuard();
    ~RequestLockGuard();
    RequestLockGuard(const RequestLockGuard&) = delete;
    RequestLockGuard& operator=(const RequestLockGuard&) = delete;
    bool held() const { return held_; }

private:
    static void LeaveAfterFault(void* guard);

    bool held_ = false;
    platform::FaultCleanup onFault_{&LeaveAfterFault, this};
};

void EnterRequestLock();
void LeaveRequestLock();

// Copies the task name under the profile lock.
void SnapshotTaskName(char (&taskName)[kTaskNameSize]);

// The callback registered for kind 1 to 11, or null.
VemoClientCallback CallbackFor(std::uint32_t kind);

}  // namespace vemo

#endif
