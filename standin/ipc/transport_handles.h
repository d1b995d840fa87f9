// The handles that the exports hand out, and the count of the transport's
// users in this process.
//
// Handles are never 0, 0xFFFFFFFE or 0xFFFFFFFF, the callers' "none" values.
#ifndef VEMO_IPC_TRANSPORT_HANDLES_H
#define VEMO_IPC_TRANSPORT_HANDLES_H

#include "standin/handle_table.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace vemo::ipc {

class Server;
class Connection;

class TransportHandles : public standin::HandleTable<Server, Connection> {
public:
    /** A table whose first handle follows lastIssued. */
    explicit TransportHandles(std::uint32_t lastIssued = 0)
        : standin::HandleTable<Server, Connection>({0xFFFFFFFEu, 0xFFFFFFFFu},
                                                   std::numeric_limits<std::uint64_t>::max(), lastIssued)
    {}

    /** Counts one more user. */
    void addUser();

    /** Counts one user less. When that was the last one, empties the table
     *  into held for the caller to stop and close, and returns true. A call
     *  with no user counted changes nothing. */
    bool removeUser(std::vector<Entry>* held);

private:
    std::mutex usersMutex_;
    unsigned long users_ = 0;
};

/** The process's one table. */
TransportHandles& Handles();

}  // namespace vemo::ipc

#endif
