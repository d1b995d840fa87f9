// The end of a timed operation on the monotonic clock, so that every step of
// one transfer or wait draws on the same budget.
#ifndef VEMO_IPC_DEADLINE_H
#define VEMO_IPC_DEADLINE_H

#include <chrono>
#include <climits>
#include <cstdint>

namespace vemo::ipc {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(std::uint32_t timeoutMs) : end_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    /** The point at which the budget runs out. */
    Clock::time_point End() const { return end_; }

    /** True once the budget has run out. */
    bool Expired() const { return Clock::now() >= end_; }

    /** Time left, rounded up to whole microseconds; 0 once expired. */
    std::chrono::microseconds Remaining() const
    {
        const auto left = end_ - Clock::now();
        if (left <= Clock::duration::zero()) {
            return std::chrono::microseconds::zero();
        }
        return std::chrono::ceil<std::chrono::microseconds>(left);
    }

    /** Time left in whole milliseconds rounded up, as poll() takes it. */
    int RemainingPollMs() const
    {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(Remaining()).count();
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

private:
    Clock::time_point end_;
};

}  // namespace vemo::ipc

#endif
