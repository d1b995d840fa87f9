#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vemo::platform {

namespace {

// The kernel's copy of argv: each argument ends with a NUL.
bool ReadWholeFile(const char* path, std::string& contents)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char chunk[4096];
    bool ok = true;
    try {
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got > 0) {
                contents.append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                ok = false;
                break;
            }
        }
    } catch (...) {
        ok = false;
    }
    ::close(fd);
    return ok;
}

void AppendArgument(std::string& line, const char* argument, std::size_t length)
{
    if (!line.empty()) {
        line += ' ';
    }
    // Shown as Windows shows it: an argument with a space, or an empty one,
    // stands in double quotes so it stays one argument.
    const bool quoted = length == 0 || std::memchr(argument, ' ', length) != nullptr;
    if (quoted) {
        line += '"';
    }
    line.append(argument, length);
    if (quoted) {
        line += '"';
    }
}

}  // namespace

char* CommandLine()
{
    std::string raw;
    std::string line;
    if (!ReadWholeFile("/proc/self/cmdline", raw)) {
        raw.clear();
    }
    std::size_t start = 0;
    while (start < raw.size()) {
        const std::size_t end = raw.find('\0', start);
        // A process that rewrote its argv may leave the last one unterminated.
        const std::size_t stop = end == std::string::npos ? raw.size() : end;
        AppendArgument(line, raw.data() + start, stop - start);
        start = stop + 1;
    }
    return strdup(line.c_str());
}

}  // namespace vemo::platform
