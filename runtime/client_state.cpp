#include "runtime/client_state.h"

namespace vemo {

ClientState g_client;

bool StopRequested() { return g_client.stopFlag.load() == kStopRequested; }

VemoClientCallback CallbackFor(std::uint32_t kind)
{
    if (kind < 1 || kind > kCallbackKinds) return nullptr;
    return g_client.callbacks[kind - 1].load(std::memory_order_acquire);
}

}  // namespace vemo
