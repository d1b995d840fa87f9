// The client state. Everything here is zero when the library is loaded;
// init and done reset only what they own, so callbacks, the alert table,
// the last status and the attach state survive a cycle.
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

// What init acquires and done releases, touched by them alone, on the
// component's thread.
struct LifecycleResources {
    platform::MutexHandle instanceMutex = 0;
    platform::ThreadHandle workerThread = 0;
    platform::ModuleHandle ipcModule = 0;
    // Filled while loading, then published with PublishIpc.
    IpcFunctions ipcTable;
};

// The one client state of the process. The exports and the worker thread
// reach it; everything beneath them is handed the parts it needs. Each word
// says here who may write it; everything else only reads.
class ClientState {
public:
    // The connection to the service's endpoint and its lock.
    ServiceChannel channel;
    // The task name and alert table; written by the attach, cleared by init
    // (task name) and the stop command (alerts).
    ServiceProfile profile;

    // Cleared by init; set by the stop command and by done. Ends the worker
    // thread's loops and a custom command's wait.
    bool stopRequested() const { return stopFlag_.load() == kStopRequested; }
    void requestStop() { stopFlag_.store(kStopRequested); }
    void clearStop() { stopFlag_.store(0); }

    // Written by each attach; cleared by the stop command and when an
    // inbound connection ends.
    std::uint32_t attached() const { return attached_.load(); }
    void setAttached(std::uint32_t value) { attached_.store(value); }

    // Written by every status report, before it is sent.
    std::uint32_t currentStatus() const { return currentStatus_.load(); }
    void setCurrentStatus(std::uint32_t status) { currentStatus_.store(status); }

    // Written by init.
    std::uint32_t componentId() const { return componentId_.load(); }
    void setComponentId(std::uint32_t id) { componentId_.store(id); }

    // Written by the extended init; cleared by done.
    VemoAllocProc allocProc() const { return allocProc_.load(); }
    VemoFreeProc freeProc() const { return freeProc_.load(); }
    void setAllocators(VemoAllocProc allocProc, VemoFreeProc freeProc)
    {
        allocProc_.store(allocProc);
        freeProc_.store(freeProc);
    }

    // Written by the registration export only; kinds 1 to 11.
    VemoClientCallback callback(std::uint32_t kind) const;
    bool setCallback(std::uint32_t kind, VemoClientCallback routine);

    // Written by init and done; the worker thread reads the server handle.
    std::uint32_t serverHandle() const { return serverHandle_.load(); }
    void setServerHandle(std::uint32_t server) { serverHandle_.store(server); }
    bool initialised() const { return initialised_.load() != 0; }
    void setInitialised(bool value) { initialised_.store(value ? 1 : 0); }

    // Whether init loaded a transport library that done has not released;
    // for tests, on the component's thread.
    bool transportLoaded() const { return resources_.ipcModule != 0; }

    // Back to the words of a freshly loaded library, the service channel and
    // the transport table aside, which have their own set-up. For tests,
    // which share the process's one state; never while initialised.
    void reset();

private:
    // The lifecycle (runtime/lifecycle.h) owns the resources.
    friend bool InitClient(ClientState& client, std::uint32_t componentId, const char* serverName);
    friend void DoneClient(ClientState& client);

    LifecycleResources resources_;
    std::atomic<std::uint32_t> stopFlag_{0};
    std::atomic<std::uint32_t> attached_{0};
    std::atomic<std::uint32_t> currentStatus_{0};
    std::atomic<std::uint32_t> componentId_{0};
    std::atomic<VemoAllocProc> allocProc_{nullptr};
    std::atomic<VemoFreeProc> freeProc_{nullptr};
    std::atomic<VemoClientCallback> callbacks_[kCallbackKinds] = {};
    std::atomic<std::uint32_t> serverHandle_{0};
    std::atomic<std::uint32_t> initialised_{0};
};

extern ClientState g_client;

// Whether a stop was asked; for waits that take a plain function.
bool StopRequested();

}  // namespace vemo

#endif
