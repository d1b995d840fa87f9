// Where C meets C++: no exception, and where the system lets us catch it
// no processor fault, ever leaves an export or the worker thread.
#ifndef VEMO_RUNTIME_GUARDED_H
#define VEMO_RUNTIME_GUARDED_H

#include "platform/platform.h"

#include <type_traits>

namespace vemo {

// Runs body(); false when it threw or a processor fault ended it. After a
// fault only the FaultCleanup objects inside body have released anything.
template <typename Body>
bool GuardedRun(Body&& body) noexcept
{
    struct Call {
        std::remove_reference_t<Body>* body;
        bool completed;
    };
    Call call{&body, false};
    const bool returned = platform::RunFaultGuarded(
        [](void* context) noexcept {
            auto* call = static_cast<Call*>(context);
            try {
                (*call->body)();
                call->completed = true;
            } catch (...) {}
        },
        &call);
    return returned && call.completed;
}

// Runs body and returns its result, or failure when it throws or faults.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept
{
    Result result = failure;
    if (!GuardedRun([&] { result = body(); })) return failure;
    return result;
}

}  // namespace vemo

#endif
