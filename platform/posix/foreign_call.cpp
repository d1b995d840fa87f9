#include "platform/platform.h"

namespace vemo::platform {

// One calling convention: the typed call is the call. Processor faults are
// signals and stay the host's; a C++ exception from the callee ends the call.
bool CallForeign(const ForeignCall& call, std::uintptr_t& result, ForeignFault& fault) noexcept
{
    try {
        result = call.invoke(call);
        return true;
    } catch (...) {
        fault = ForeignFault{};
        return false;
    }
}

}  // namespace vemo::platform
