// Ownership of one descriptor, so that no path out of a function leaks it.
#ifndef VEMO_IPC_UNIQUE_FD_H
#define VEMO_IPC_UNIQUE_FD_H

#include <unistd.h>

#include <utility>

namespace vemo::ipc {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    /** The descriptor, or -1 when none is held. */
    int Get() const { return fd_; }

    /** True when a descriptor is held. */
    bool Valid() const { return fd_ >= 0; }

    /** Closes the descriptor held, if any. close() is not retried on EINTR:
     *  on Linux the descriptor is gone either way. */
    void Reset()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

}  // namespace vemo::ipc

#endif
