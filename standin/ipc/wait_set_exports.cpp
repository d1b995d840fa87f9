// The C interface of the wait sets. Sets have handles of their own, apart
// from the connections' table: they are a service-side facility that the
// client library never sees.
#include "wait_set_api.h"

#include "connection.h"
#include "handle_table.h"
#include "wait_set.h"

#include <memory>
#include <mutex>
#include <unordered_map>

using vemo::ipc::Handles;
using vemo::ipc::WaitSet;

namespace {

class WaitSets {
public:
    std::uint32_t Add(std::shared_ptr<WaitSet> set)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::uint32_t handle = last_;
        do {
            ++handle;
        } while (handle == 0 || sets_.contains(handle));
        sets_.emplace(handle, std::move(set));
        last_ = handle;
        return handle;
    }

    std::shared_ptr<WaitSet> Find(std::uint32_t handle) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = sets_.find(handle);
        return found != sets_.end() ? found->second : nullptr;
    }

    std::shared_ptr<WaitSet> Take(std::uint32_t handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = sets_.find(handle);
        if (found == sets_.end()) {
            return nullptr;
        }
        auto taken = std::move(found->second);
        sets_.erase(found);
        return taken;
    }

private:
    mutable std::mutex mutex_;
    std::uint32_t last_ = 0;
    std::unordered_map<std::uint32_t, std::shared_ptr<WaitSet>> sets_;
};

WaitSets& Sets()
{
    static WaitSets sets;
    return sets;
}

}  // namespace

extern "C" {

IPC_API uint32_t IPC_CALL IPC_WaitSetCreate(void)
{
    try {
        auto set = WaitSet::Create();
        return set ? Sets().Add(std::move(set)) : 0;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_WaitSetDestroy(uint32_t set)
{
    try {
        const auto destroyed = Sets().Take(set);
        if (!destroyed) {
            return 0;
        }
        destroyed->Shut();
        return 1;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_WaitSetAdd(uint32_t set, uint32_t connection)
{
    try {
        const auto found = Sets().Find(set);
        auto member = Handles().FindConnection(connection);
        return found && member && found->Add(connection, std::move(member)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

IPC_API uint32_t IPC_CALL IPC_WaitSetRemove(uint32_t set, uint32_t connection)
{
    try {
        const auto found = Sets().Find(set);
        return found && found->Remove(connection) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

IPC_API int32_t IPC_CALL IPC_WaitSetWait(uint32_t set, uint32_t* ready, uint32_t capacity, uint32_t timeoutMs)
{
    try {
        const auto found = Sets().Find(set);
        return found ? found->Wait(ready, capacity, timeoutMs) : -1;
    } catch (...) {
        return -1;
    }
}

IPC_API uint32_t IPC_CALL IPC_WaitSetWake(uint32_t set)
{
    try {
        const auto found = Sets().Find(set);
        if (!found) {
            return 0;
        }
        found->Wake();
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
