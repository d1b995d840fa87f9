// The service's own advisory locks on folders: a set of locked folder paths,
// shared by every connection. Nothing on disk is locked.
#ifndef VEMO_SERVICE_SANDBOX_FOLDER_LOCKS_H
#define VEMO_SERVICE_SANDBOX_FOLDER_LOCKS_H

#include <mutex>
#include <set>
#include <string>

namespace vemo::service::sandbox {

class FolderLocks {
public:
    // Locks folder; false when it is locked already.
    bool lock(const std::string& folder);

    // Unlocks folder; false when it was not locked.
    bool unlock(const std::string& folder);

private:
    std::mutex mutex_;
    std::set<std::string> locked_;
};

}  // namespace vemo::service::sandbox

#endif
