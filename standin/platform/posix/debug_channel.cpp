// The debug channel of the POSIX tools: one end of a pair of local datagram
// sockets, left open across exec and named in VEMO_DEBUG_FD for the
// programs the tool starts; the client library sends a line a datagram
// there. The kernel tells each datagram's sender, so lines of other
// processes that inherited the descriptor are told apart.
#include "standin/platform/debug_channel.h"

#include "standin/platform/child_process.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vemo::platform {

namespace {

constexpr const char* kChannelVariable = "VEMO_DEBUG_FD";
constexpr int kPollMs = 100;
// The library's lines are far shorter; a longer datagram is cut here.
constexpr std::size_t kLineLimit = 4096;

class PosixDebugChannelReader final : public DebugChannelReader {
public:
    PosixDebugChannelReader(LineHandler handler, int reading, int writing)
        : handler_(std::move(handler)), reading_(reading), writing_(writing)
    {
        thread_ = std::thread([this] { Read(); });
    }

    ~PosixDebugChannelReader() override
    {
        stop_.store(true);
        thread_.join();
        if (GetEnvironment(kChannelVariable) == std::to_string(writing_)) SetEnvironment(kChannelVariable, "");
        ::close(writing_);
        ::close(reading_);
    }

    void Flush() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (TakeOne()) {
        }
    }

private:
    void Read()
    {
        for (;;) {
            pollfd p = {reading_, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollMs);
            if (ready < 0 && errno != EINTR) return;
            if (ready <= 0) {
                // Only stopped once nothing more waits.
                if (stop_.load()) return;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            while (TakeOne()) {
            }
        }
    }

    // Receives one waiting datagram and hands it on; false when none waits.
    bool TakeOne()
    {
        char text[kLineLimit];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec io = {text, sizeof text};
        msghdr message {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got;
        do {
            got = ::recvmsg(reading_, &message, MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return false;
        int sender = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                sender = static_cast<int>(credentials.pid);
            }
        }
        // The text is another process's: only what arrived, up to a NUL.
        const std::size_t size = static_cast<std::size_t>(got);
        const void* end = std::memchr(text, '\0', size);
        const std::string line(text, end != nullptr ? static_cast<const char*>(end) - text : size);
        try {
            handler_(sender, line);
        } catch (...) {
            // A line the handler could not take is dropped.
        }
        return true;
    }

    LineHandler handler_;
    const int reading_;
    const int writing_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<DebugChannelReader> DebugChannelReader::Start(LineHandler handler, std::string& why)
{
    why.clear();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0) {
        why = std::string("cannot make the debug channel: ") + std::strerror(errno);
        return nullptr;
    }
    const int on = 1;
    // The writing end alone goes to the programs started from now on.
    if (::setsockopt(ends[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::fcntl(ends[1], F_SETFD, 0) != 0) {
        why = std::string("cannot make the debug channel: ") + std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return nullptr;
    }
    SetEnvironment(kChannelVariable, std::to_string(ends[1]));
    return std::make_unique<PosixDebugChannelReader>(std::move(handler), ends[0], ends[1]);
}

}  // namespace vemo::platform
