#include "runtime/client_state.h"

namespace vemo {

ClientState g_client;

bool StopRequested() { return g_client.stopRequested(); }

VemoClientCallback ClientState::callback(std::uint32_t kind) const
{
    // Kinds start at 1 and slots at 0: kind 11 is slot 10, while 0 and 12 are refused.
    if (kind < 1 || kind > kCallbackKinds) return nullptr;
    // Pairs with the release store in setCallback: a thread that sees the routine also sees what
    // was written before its registration.
    return callbacks_[kind - 1].load(std::memory_order_acquire);
}

void ClientState::reset()
{
    profile.clearAlerts();
    profile.clearTaskName();
    clearStop();
    setAttached(0);
    setCurrentStatus(0);
    setComponentId(0);
    setAllocators(nullptr, nullptr);
    for (auto& routine : callbacks_) routine.store(nullptr);
    setServerHandle(0);
    setInitialised(false);
    resources_.instanceMutex = 0;
    resources_.workerThread = 0;
    resources_.ipcModule = 0;
}

bool ClientState::setCallback(std::uint32_t kind, VemoClientCallback routine)
{
    if (kind < 1 || kind > kCallbackKinds) return false;
    callbacks_[kind - 1].store(routine, std::memory_order_release);
    return true;
}

}  // namespace vemo
