// The handles that the exports hand out, and the count of the transport's
// users in this process.
//
// Handles are 32-bit, never 0, 0xFFFFFFFE or 0xFFFFFFFF (the callers' "none"
// values), and come from a counter that moves on, so a handle just closed is
// not given out again soon. Entries are shared, so a handle closed while
// another thread is inside a call on it keeps its object alive until that
// call returns.
#ifndef VEMO_IPC_HANDLE_TABLE_H
#define VEMO_IPC_HANDLE_TABLE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vemo::ipc {

class Server;
class Connection;

class HandleTable {
public:
    /** A table whose first handle follows lastIssued. */
    explicit HandleTable(std::uint32_t lastIssued = 0) : lastIssued_(lastIssued) {}

    /** Registers a server; returns its handle, or 0 when none is free. */
    std::uint32_t AddServer(std::shared_ptr<Server> server);

    /** Registers a connection; returns its handle, or 0 when none is free. */
    std::uint32_t AddConnection(std::shared_ptr<Connection> connection);

    /** The server under handle, or null. */
    std::shared_ptr<Server> FindServer(std::uint32_t handle) const;

    /** The connection under handle, or null. */
    std::shared_ptr<Connection> FindConnection(std::uint32_t handle) const;

    /** Removes the server under handle and returns it, or null. */
    std::shared_ptr<Server> TakeServer(std::uint32_t handle);

    /** Removes the connection under handle and returns it, or null. */
    std::shared_ptr<Connection> TakeConnection(std::uint32_t handle);

    /** Counts one more user. */
    void AddUser();

    /** Counts one user less. When that was the last one, empties the table
     *  into the two lists for the caller to stop and close, and returns
     *  true. A call with no user counted changes nothing. */
    bool RemoveUser(std::vector<std::shared_ptr<Server>>* servers,
                    std::vector<std::shared_ptr<Connection>>* connections);

private:
    using Entry = std::variant<std::shared_ptr<Server>, std::shared_ptr<Connection>>;

    std::uint32_t Add(Entry entry);
    template <typename T>
    std::shared_ptr<T> Find(std::uint32_t handle) const;
    template <typename T>
    std::shared_ptr<T> Take(std::uint32_t handle);

    mutable std::mutex mutex_;
    std::uint32_t lastIssued_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    unsigned long users_ = 0;
};

/** The process's one table. */
HandleTable& Handles();

}  // namespace vemo::ipc

#endif
