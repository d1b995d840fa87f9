#include "standin/platform/posix/native_handle.h"
#include "standin/platform/sandbox_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vemo::platform {

std::optional<std::size_t> SandboxFile::Read(std::uint8_t* buffer, std::size_t count)
{
    // Bytes already read outrank a later error: 60 of 100 read before a failure returns 60, and
    // only a failure on the first bytes returns none. End of file is no error and gives a short
    // count, or 0.
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(Descriptor(handle_), buffer + done, count - done);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            if (done == 0) return std::nullopt;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::optional<std::size_t> SandboxFile::Write(const std::uint8_t* data, std::size_t count)
{
    // Same rule as in Read: a failure after some bytes reports how many were written, so a caller
    // must compare the result with count.
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(Descriptor(handle_), data + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (done == 0) return std::nullopt;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

std::optional<std::int64_t> SandboxFile::Seek(std::int64_t distance, SeekOrigin origin)
{
    int whence = SEEK_SET;
    switch (origin) {
    case SeekOrigin::kBegin: whence = SEEK_SET; break;
    case SeekOrigin::kCurrent: whence = SEEK_CUR; break;
    case SeekOrigin::kEnd: whence = SEEK_END; break;
    }
    // Returns the new position counted from the start, whatever the origin; a target before the
    // start fails.
    const off_t position = ::lseek(Descriptor(handle_), static_cast<off_t>(distance), whence);
    if (position < 0) return std::nullopt;
    return static_cast<std::int64_t>(position);
}

std::optional<std::int64_t> SandboxFile::Size() const
{
    struct stat st {};
    if (::fstat(Descriptor(handle_), &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace vemo::platform
