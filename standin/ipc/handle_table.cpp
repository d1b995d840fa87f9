/*
 * Maps 32-bit handles to shared servers and connections, and counts the users whose last departure
 * empties the map. The typed public methods wrap the private Add, Find and Take, which tell the
 * two kinds apart by the variant alternative an entry holds. One mutex guards the entries, the
 * counter and the user count, and is held only for the table work itself.
 */
#include "handle_table.h"

#include <limits>

namespace vemo::ipc {

namespace {

bool IsReserved(std::uint32_t handle) { return handle == 0 || handle == 0xFFFFFFFEu || handle == 0xFFFFFFFFu; }

}  // namespace

std::uint32_t HandleTable::AddServer(std::shared_ptr<Server> server) { return Add(Entry(std::move(server))); }

std::uint32_t HandleTable::AddConnection(std::shared_ptr<Connection> connection)
{
    return Add(Entry(std::move(connection)));
}

std::shared_ptr<Server> HandleTable::FindServer(std::uint32_t handle) const { return Find<Server>(handle); }

std::shared_ptr<Connection> HandleTable::FindConnection(std::uint32_t handle) const { return Find<Connection>(handle); }

std::shared_ptr<Server> HandleTable::TakeServer(std::uint32_t handle) { return Take<Server>(handle); }

std::shared_ptr<Connection> HandleTable::TakeConnection(std::uint32_t handle) { return Take<Connection>(handle); }

void HandleTable::AddUser()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // At the maximum the count stays put, since wrapping to 0 would make RemoveUser ignore the
    // users still there.
    if (users_ != std::numeric_limits<unsigned long>::max()) {
        ++users_;
    }
}

bool HandleTable::RemoveUser(std::vector<std::shared_ptr<Server>>* servers,
                             std::vector<std::shared_ptr<Connection>>* connections)
{
    std::unordered_map<std::uint32_t, Entry> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The zero test comes first, so an unmatched call cannot wrap the unsigned count.
        if (users_ == 0 || --users_ != 0) {
            return false;
        }
        // Swapping leaves the table empty and usable at once, and the lists are filled without the
        // lock.
        all.swap(entries_);
    }
    for (auto& [handle, entry] : all) {
        if (auto* server = std::get_if<std::shared_ptr<Server>>(&entry)) {
            servers->push_back(std::move(*server));
        } else {
            connections->push_back(std::move(std::get<std::shared_ptr<Connection>>(entry)));
        }
    }
    return true;
}

std::uint32_t HandleTable::Add(Entry entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Three values are never handles; with every other one in use the
    // search below would not end.
    if (entries_.size() >= 0xFFFFFFFDu) {
        return 0;
    }
    std::uint32_t handle = lastIssued_;
    // Unsigned overflow wraps the search: after 0xFFFFFFFD it skips 0xFFFFFFFE, 0xFFFFFFFF and 0,
    // and tries 1 next.
    do {
        ++handle;
    } while (IsReserved(handle) || entries_.contains(handle));
    entries_.emplace(handle, std::move(entry));
    // Stored only after the insertion, so one that throws leaves the counter unchanged.
    lastIssued_ = handle;
    return handle;
}

template <typename T>
std::shared_ptr<T> HandleTable::Find(std::uint32_t handle) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end()) {
        return nullptr;
    }
    const auto* object = std::get_if<std::shared_ptr<T>>(&it->second);
    // The copy is made under the lock, so a concurrent Take cannot destroy the object first.
    return object != nullptr ? *object : nullptr;
}

template <typename T>
std::shared_ptr<T> HandleTable::Take(std::uint32_t handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end()) {
        return nullptr;
    }
    auto* object = std::get_if<std::shared_ptr<T>>(&it->second);
    // A handle of the other kind gives null and its entry stays.
    if (object == nullptr) {
        return nullptr;
    }
    // Moved out before the erase, so the table's reference passes to the caller and erasing
    // destroys no object under the lock.
    std::shared_ptr<T> taken = std::move(*object);
    entries_.erase(it);
    return taken;
}

HandleTable& Handles()
{
    // A plain static: the library is loaded and unloaded with every client
    // cycle, and a table that outlived its module would be lost each time.
    static HandleTable table;
    return table;
}

}  // namespace vemo::ipc
