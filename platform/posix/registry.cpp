#include "platform/machine_string.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vemo::platform {

namespace {

// The machine's settings stand in a text file in the exported-registry
// format, keys named by their full HKEY_LOCAL_MACHINE path.
constexpr const char* kDefaultRegistryFile = "/etc/vemo/registry.reg";
constexpr std::size_t kMaxRegistryFile = 1024 * 1024;
constexpr std::string_view kMachineRoot = "HKEY_LOCAL_MACHINE\\";

const char* RegistryFilePath()
{
    // secure_getenv: a set-user-id host never lets its caller pick the file
    // that chooses which library it loads.
    const char* path = ::secure_getenv("VEMO_REGISTRY_FILE");
    return path != nullptr && path[0] != '\0' ? path : kDefaultRegistryFile;
}

// A file that is missing, no regular file or larger than the bound reads as
// no registry at all. O_NONBLOCK keeps a FIFO from stalling the open.
bool ReadRegistryFile(std::string& contents)
{
    const int fd = ::open(RegistryFilePath(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char chunk[4096];
    try {
        while (ok) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got > 0) {
                const auto count = static_cast<std::size_t>(got);
                if (count > kMaxRegistryFile - contents.size()) {
                    ok = false;
                } else {
                    contents.append(chunk, count);
                }
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                ok = false;
            }
        }
    } catch (...) {
        ok = false;
    }
    ::close(fd);
    return ok;
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

// Reads a quoted text at the start of line, undoing \\ and \", and drops it
// from line. False when the text is not closed.
bool TakeQuoted(std::string_view& line, std::string& text)
{
    if (line.empty() || line.front() != '"') {
        return false;
    }
    text.clear();
    for (std::size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            line.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
            text += line[++i];
        } else {
            text += c;
        }
    }
    return false;
}

std::string_view TrimRight(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// A string value line: "name"="text", or @="text" for the key's default.
bool ParseStringValue(std::string_view line, std::string& name, std::string& text)
{
    if (!line.empty() && line.front() == '@') {
        name.clear();
        line.remove_prefix(1);
    } else if (!TakeQuoted(line, name)) {
        return false;
    }
    if (line.empty() || line.front() != '=') {
        return false;
    }
    line.remove_prefix(1);
    return TakeQuoted(line, text) && line.empty();
}

// The string value of valueName in the section [HKEY_LOCAL_MACHINE\key].
// A value set twice keeps its last text, as an import of the file would.
bool FindValue(std::string_view file, std::string_view key, std::string_view valueName, std::string& found)
{
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (file.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        file.remove_prefix(kUtf8Mark.size());
    }
    bool inKey = false;
    bool have = false;
    std::string name;
    std::string text;
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        const std::string_view line = TrimRight(file.substr(0, end));
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);

        if (!line.empty() && line.front() == '[') {
            inKey = false;
            if (line.back() == ']') {
                const std::string_view section = line.substr(1, line.size() - 2);
                inKey = section.size() == kMachineRoot.size() + key.size() &&
                        EqualNoCase(section.substr(0, kMachineRoot.size()), kMachineRoot) &&
                        EqualNoCase(section.substr(kMachineRoot.size()), key);
            }
        } else if (inKey && ParseStringValue(line, name, text) && EqualNoCase(name, valueName)) {
            found = text;
            have = true;
        }
    }
    return have;
}

}  // namespace

bool QueryMachineString(const char* key, const char* value, char* buffer, std::size_t size)
{
    std::string file;
    std::string text;
    try {
        if (!ReadRegistryFile(file) || !FindValue(file, key, value != nullptr ? value : "", text)) {
            return false;
        }
    } catch (...) {
        return false;
    }
    if (text.size() >= size) {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

}  // namespace vemo::platform
