// Many connections waited on by one thread. A reported connection stays quiet
// while it is served, until it is armed again. The system's own part is
// WaitSet::Impl, in the backend's wait_set.cpp: a one-shot epoll set on POSIX,
// a completion port that each member's one-byte read ahead reports to on
// Windows.
#ifndef VEMO_IPC_WAIT_SET_H
#define VEMO_IPC_WAIT_SET_H

#include "connection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vemo::ipc {

class WaitSet {
public:
    class Impl;

    /** A new, empty set; null when the system gives none. */
    static std::shared_ptr<WaitSet> Create();

    explicit WaitSet(std::unique_ptr<Impl> impl);
    WaitSet(const WaitSet&) = delete;
    WaitSet& operator=(const WaitSet&) = delete;
    ~WaitSet();

    /** Arms connection under handle, adding it when it is new. The set keeps
     *  the connection alive until it is removed. */
    bool Add(std::uint32_t handle, std::shared_ptr<Connection> connection);

    /** Forgets the member under handle; false when there is none. */
    bool Remove(std::uint32_t handle);

    /** Waits up to timeoutMs (0xFFFFFFFF: no limit) and stores the handles of
     *  up to capacity ready members; their count, 0 for a timeout or a wake,
     *  -1 once the set is shut or the wait failed. */
    int Wait(std::uint32_t* ready, std::uint32_t capacity, std::uint32_t timeoutMs);

    /** Makes the current or next wait return. */
    void Wake();

    /** Wakes every wait for good and drops the members. */
    void Shut();

private:
    // The system's part of Add and Remove, under mutex_: arms a member
    // (added: it is new to the set) and takes one out for good.
    bool Arm(std::uint32_t handle, Connection& connection, bool added);
    void Disarm(Connection& connection);

    const std::unique_ptr<Impl> impl_;
    std::atomic<bool> shut_{false};
    std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Connection>> members_;
};

}  // namespace vemo::ipc

#endif
