// The server names served by this process. A second start of one of them is
// refused here, before the system is asked, so that no probe disturbs the
// live server and two threads starting the same name at once cannot both
// win.
#ifndef VEMO_IPC_NAME_CLAIM_H
#define VEMO_IPC_NAME_CLAIM_H

#include <mutex>
#include <set>
#include <string>

namespace vemo::ipc {

class NameClaims {
public:
    bool Claim(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_.insert(name).second;
    }

    void Release(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.erase(name);
    }

    /** The process's one set. A plain static, released when the library is
     *  unloaded. */
    static NameClaims& Local()
    {
        static NameClaims claims;
        return claims;
    }

private:
    std::mutex mutex_;
    std::set<std::string> names_;
};

// Releases a claimed name unless the start went through.
class NameClaim {
public:
    explicit NameClaim(std::string name) : name_(std::move(name)), held_(NameClaims::Local().Claim(name_)) {}
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;
    ~NameClaim()
    {
        if (held_) {
            NameClaims::Local().Release(name_);
        }
    }
    bool Held() const { return held_; }
    /** The start went through: the server releases the name when it stops. */
    void Keep() { held_ = false; }

private:
    std::string name_;
    bool held_;
};

}  // namespace vemo::ipc

#endif
