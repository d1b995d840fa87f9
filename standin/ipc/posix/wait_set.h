// Many connections waited on by one thread: an epoll set whose members are
// armed one-shot, so a reported connection stays quiet while it is served.
#ifndef VEMO_IPC_WAIT_SET_H
#define VEMO_IPC_WAIT_SET_H

#include "connection.h"
#include "unique_fd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vemo::ipc {

class WaitSet {
public:
    /** A new, empty set; null when the system gives no descriptors. */
    static std::shared_ptr<WaitSet> Create();

    WaitSet(const WaitSet&) = delete;
    WaitSet& operator=(const WaitSet&) = delete;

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
    WaitSet(UniqueFd poller, UniqueFd wake);

    const UniqueFd poller_;
    // An eventfd: written by Wake(), drained by the wait that sees it.
    const UniqueFd wake_;
    std::atomic<bool> shut_{false};
    std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Connection>> members_;
};

}  // namespace vemo::ipc

#endif
