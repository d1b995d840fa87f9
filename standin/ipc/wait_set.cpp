/*
 * Keeps the membership of a wait set, while the backend's Arm and Disarm do the system's part. One
 * mutex covers both, so Add cannot slip a connection in after Shut has emptied the map.
 */
#include "wait_set.h"

namespace vemo::ipc {

// Connection handles are never 0, which the backends keep for their wake.
bool WaitSet::Add(std::uint32_t handle, std::shared_ptr<Connection> connection)
{
    if (handle == 0 || !connection) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (shut_.load()) {
        return false;
    }
    const auto found = members_.find(handle);
    const bool added = found == members_.end();
    // Handle 7 with its own connection is armed again; with a different one it is refused.
    if (!added && found->second != connection) {
        return false;
    }
    if (!Arm(handle, *connection, added)) {
        return false;
    }
    if (added) {
        members_.emplace(handle, std::move(connection));
    }
    return true;
}

bool WaitSet::Remove(std::uint32_t handle)
{
    // Declared before the lock, so a last reference is dropped after the mutex is released.
    std::shared_ptr<Connection> removed;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = members_.find(handle);
    if (found == members_.end()) {
        return false;
    }
    Disarm(*found->second);
    removed = std::move(found->second);
    members_.erase(found);
    return true;
}

void WaitSet::Shut()
{
    std::unordered_map<std::uint32_t, std::shared_ptr<Connection>> members;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shut_.store(true);
        for (const auto& [handle, connection] : members_) {
            Disarm(*connection);
        }
        members.swap(members_);
    }
    // The flag is already set, so the woken wait returns -1.
    Wake();
}

}  // namespace vemo::ipc
