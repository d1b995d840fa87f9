/*
 * Keeps locked folder paths in a set under a mutex, so testing and changing a lock are one step.
 */
#include "standin/service/sandbox/folder_locks.h"

namespace vemo::service::sandbox {

bool FolderLocks::lock(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(mutex_);
    return locked_.insert(folder).second;
}

bool FolderLocks::unlock(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(mutex_);
    return locked_.erase(folder) == 1;
}

}  // namespace vemo::service::sandbox
