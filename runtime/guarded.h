// Where C meets C++: no exception ever leaves an export.
#ifndef VEMO_RUNTIME_GUARDED_H
#define VEMO_RUNTIME_GUARDED_H

namespace vemo {

// Runs body and returns its result, or failure when it throws.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace vemo

#endif
