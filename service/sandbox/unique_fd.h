// Ownership of one descriptor, so that no path out of a function leaks it.
#ifndef VEMO_SERVICE_SANDBOX_UNIQUE_FD_H
#define VEMO_SERVICE_SANDBOX_UNIQUE_FD_H

#include <unistd.h>

#include <utility>

namespace vemo::service::sandbox {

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

    /** Gives up the descriptor without closing it, for a new owner. */
    int Release() { return std::exchange(fd_, -1); }

    /** Closes the descriptor held, if any; on Linux it is gone even when
     *  close() reports EINTR, so that is not retried. */
    void Reset()
    {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

}  // namespace vemo::service::sandbox

#endif
