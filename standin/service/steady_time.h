// Points on the steady clock as plain nanosecond counts, for the stand-in
// service's deadlines and idle times that live in atomics.
#ifndef VEMO_STANDIN_SERVICE_STEADY_TIME_H
#define VEMO_STANDIN_SERVICE_STEADY_TIME_H

#include <chrono>
#include <cstdint>

namespace vemo::service {

inline std::int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::chrono::steady_clock::time_point SteadyTime(std::int64_t ns)
{
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace vemo::service

#endif
