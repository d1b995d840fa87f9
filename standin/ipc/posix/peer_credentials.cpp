#include "peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vemo::ipc {

bool IsTrustedPeer(int fd)
{
    // The kernel records the credentials at connect() and listen(), so a
    // peer cannot change them afterwards.
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) {
        return false;
    }
    return cred.uid == ::geteuid() || cred.uid == 0;
}

}  // namespace vemo::ipc
