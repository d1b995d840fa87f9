// Who may use a pipe: this process's user, SYSTEM and the administrators,
// and nobody else. The pipe itself carries that as its access list; each end
// also checks who opened the other one, since a pipe of the same name may
// have been made by someone else before this process came.
#ifndef VEMO_IPC_PIPE_SECURITY_H
#define VEMO_IPC_PIPE_SECURITY_H

#include <windows.h>

#include <optional>
#include <string>

namespace vemo::ipc {

/** The textual SID of this process's user, or nullopt when it cannot be
 *  read. */
std::optional<std::string> CurrentUserSid();

/** A security descriptor whose access list grants everything to this
 *  process's user, SYSTEM and the administrators, and nothing to anyone
 *  else; for creating pipe instances that no other user can open or add
 *  instances to. */
class PipeSecurity {
public:
    PipeSecurity();
    PipeSecurity(const PipeSecurity&) = delete;
    PipeSecurity& operator=(const PipeSecurity&) = delete;
    ~PipeSecurity();

    /** True when the descriptor was built. */
    bool Valid() const { return descriptor_ != nullptr; }

    /** The attributes to create with; the handle is not inherited. */
    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

/** True when the client connected to the server end pipe runs as this
 *  user, as SYSTEM or with the administrators' rights. */
bool IsTrustedClient(HANDLE pipe);

/** True when the server end of the client end pipe was opened by this user,
 *  SYSTEM or an administrator. */
bool IsTrustedServer(HANDLE pipe);

}  // namespace vemo::ipc

#endif
