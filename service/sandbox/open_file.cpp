/*
 * Opens one plain file and serves reads, writes, seeks and size queries on it. Open turns the
 * access bits and disposition into open flags, and the access it records decides later whether
 * Read and Write are allowed. Read, Write and Seek share the descriptor's file position and hold
 * positionLock_ while they use it; Size does not depend on the position and takes no lock. Failure
 * is nullopt, distinct from a count of 0.
 */
#include "service/sandbox/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vemo::service::sandbox {

namespace {

// 0xFFFFFFFF is the reply's failure value, so no size or position says it.
constexpr std::int64_t kLargestAnswer = 0xFFFFFFFE;

}  // namespace

std::shared_ptr<OpenFile> OpenFile::Open(int directory, const std::string& name, std::uint32_t desiredAccess,
                                         std::uint32_t disposition)
{
    const bool canRead = (desiredAccess & kGenericRead) != 0;
    const bool canWrite = (desiredAccess & kGenericWrite) != 0;
    // With neither access bit set the file is opened O_RDONLY, but canRead stays false: Read is
    // refused while Seek and Size still work.
    int flags = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
        case kCreateNew: flags |= O_CREAT | O_EXCL; break;
        case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
        case kOpenExisting: break;
        case kOpenAlways: flags |= O_CREAT; break;
        case kTruncateExisting:
            // Refused before the open, so a request without write access leaves the file's
            // contents alone.
            if (!canWrite) return nullptr;
            flags |= O_TRUNC;
            break;
        default: return nullptr;
    }
    // Non-blocking, so that a FIFO in the tree cannot stall the server in
    // open(); anything but a plain file is then refused.
    UniqueFd fd(::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.Valid()) return nullptr;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // Non-blocking mode was needed only for the open. F_SETFL replaces the status flags as a set,
    // so the current ones are fetched and just this bit is cleared.
    const int status = ::fcntl(fd.Get(), F_GETFL);
    if (status == -1 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) == -1) return nullptr;
    return std::make_shared<OpenFile>(std::move(fd), canRead, canWrite);
}

std::optional<std::vector<std::uint8_t>> OpenFile::Read(std::uint32_t count)
{
    if (!canRead_) return std::nullopt;
    std::lock_guard<std::mutex> hold(positionLock_);
    // Room for what the file holds past the position, not for all that was
    // asked: a file that grows meanwhile just gives a shorter read.
    const off_t position = ::lseek(fd_.Get(), 0, SEEK_CUR);
    struct stat st {};
    if (position < 0 || ::fstat(fd_.Get(), &st) != 0) return std::nullopt;
    // With size 100, position 80 and count 50, left is 20 and 20 bytes are read. At or past the
    // end left is 0, and the result is an empty vector, not a failure.
    const std::int64_t left = st.st_size > position ? st.st_size - position : 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::int64_t>(count, left)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd_.Get(), bytes.data() + done, bytes.size() - done);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes were read returns those bytes, since the position has
            // already moved past them.
            if (done == 0) return std::nullopt;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

std::optional<std::uint32_t> OpenFile::Write(const std::uint8_t* data, std::uint32_t count)
{
    if (!canWrite_) return std::nullopt;
    std::size_t done = 0;
    std::lock_guard<std::mutex> hold(positionLock_);
    // write() may take less than offered: if 60 of 100 bytes go out, the next round offers the
    // other 40. An error after that reports the 60.
    while (done < count) {
        const ssize_t put = ::write(fd_.Get(), data + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (done == 0) return std::nullopt;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return static_cast<std::uint32_t>(done);
}

std::optional<std::uint32_t> OpenFile::Seek(std::int32_t distance, std::uint32_t method)
{
    std::lock_guard<std::mutex> hold(positionLock_);
    std::int64_t base = 0;
    if (method == kFileCurrent) {
        const off_t position = ::lseek(fd_.Get(), 0, SEEK_CUR);
        if (position < 0) return std::nullopt;
        base = position;
    } else if (method == kFileEnd) {
        struct stat st {};
        if (::fstat(fd_.Get(), &st) != 0) return std::nullopt;
        base = st.st_size;
    } else if (method != kFileBegin) {
        return std::nullopt;
    }
    // Added in 64 bits, so nothing wraps: base 4294967290 plus 10 gives 4294967300, above
    // kLargestAnswer, and is refused. Base 100 with distance -150 gives -50, refused too. Both
    // leave the position where it was.
    const std::int64_t target = base + distance;
    if (target < 0 || target > kLargestAnswer) return std::nullopt;
    if (::lseek(fd_.Get(), static_cast<off_t>(target), SEEK_SET) != target) return std::nullopt;
    return static_cast<std::uint32_t>(target);
}

std::optional<std::uint32_t> OpenFile::Size() const
{
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0 || st.st_size < 0 || st.st_size > kLargestAnswer) return std::nullopt;
    return static_cast<std::uint32_t>(st.st_size);
}

}  // namespace vemo::service::sandbox
