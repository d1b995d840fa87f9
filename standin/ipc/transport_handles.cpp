#include "transport_handles.h"

namespace vemo::ipc {

void TransportHandles::addUser()
{
    std::lock_guard<std::mutex> lock(usersMutex_);
    if (users_ != std::numeric_limits<unsigned long>::max()) {
        ++users_;
    }
}

bool TransportHandles::removeUser(std::vector<Entry>* held)
{
    std::lock_guard<std::mutex> lock(usersMutex_);
    if (users_ == 0 || --users_ != 0) {
        return false;
    }
    *held = takeAll();
    return true;
}

TransportHandles& Handles()
{
    // A plain static: the library is loaded and unloaded with every client
    // cycle, and a table that outlived its module would be lost each time.
    static TransportHandles table;
    return table;
}

}  // namespace vemo::ipc
