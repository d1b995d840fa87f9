// The one client state of the process. Everything here is zero when the
// library is loaded; init and done reset only what they own, so callbacks,
// the alert table, the last status and the attach state survive a cycle.
#ifndef VEMO_RUNTIME_CLIENT_STATE_H
#define VEMO_RUNTIME_CLIENT_STATE_H

#include "platform/platform.h"
#include "runtime/service_profile.h"
#include "transport/ipc_binding.h"
#include "transport/service_channel.h"
#include "vemo_client.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vemo {

constexpr std::uint32_t kStopRequested = 0xFFFFFFFF;
constexpr std::size_t kCallbackKinds = 11;

struct ClientState {
    // The connection to the service's endpoint and its lock.
    ServiceChannel channel;

    // 0 = run; any other value ends the worker thread's loops.
    std::atomic<std::uint32_t> stopFlag{0};
    ServiceProfile profile;
    std::atomic<std::uint32_t> componentId{0};
    std::atomic<VemoAllocProc> allocProc{nullptr};
    std::atomic<VemoFreeProc> freeProc{nullptr};
    std::atomic<std::uint32_t> currentStatus{0};
    std::atomic<std::uint32_t> attached{0};
    std::atomic<std::uint32_t> serverHandle{0};
    std::atomic<std::uint32_t> initialised{0};
    std::atomic<VemoClientCallback> callbacks[kCallbackKinds] = {};

    // Touched only by init and done, on the component's thread.
    platform::MutexHandle instanceMutex = 0;
    platform::ThreadHandle workerThread = 0;
    platform::ModuleHandle ipcModule = 0;
    // Filled while loading, then published with PublishIpc.
    IpcFunctions ipcTable;
};

extern ClientState g_client;

// True once the stop command or done has asked the worker thread to end.
bool StopRequested();

// The callback registered for kind 1 to 11, or null.
VemoClientCallback CallbackFor(std::uint32_t kind);

}  // namespace vemo

#endif
