/*
 * Turns the bytes of a path field into a list of plain names. PathText checks the bytes and
 * returns a view into the field, which must outlive it; ParsePath and ParseSearchPath then copy
 * the names out. Every ".." is settled here by removing the name before it, so the resulting list
 * holds none.
 */
#include "standin/service/sandbox/sandbox_path.h"

#include <cstring>

namespace vemo::service::sandbox {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string SandboxPath::text() const
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += '/';
        text += name;
    }
    return text;
}

SandboxPath SandboxPath::parent() const
{
    SandboxPath parent = *this;
    if (!parent.names.empty()) parent.names.pop_back();
    return parent;
}

std::optional<std::string_view> PathText(Field field)
{
    if (!field || field.length() == 0) return std::nullopt;
    const std::size_t length = field.length() - 1;
    const auto* text = reinterpret_cast<const char*>(field.data());
    // A NUL inside the text would make C-style readers see a shorter path than the one parsed
    // here.
    if (text[length] != '\0' || std::memchr(text, 0, length) != nullptr) return std::nullopt;
    if (length > kMaxPathText) return std::nullopt;
    return std::string_view(text, length);
}

std::optional<SandboxPath> ParsePath(std::string_view text)
{
    SandboxPath path;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        const std::string_view name = text.substr(at, end - at);
        // After the last name this lies one past the text's end, which ends the loop.
        at = end + 1;
        // Leading and doubled separators give empty names, so "/a//./b" is the same place as
        // "a/b".
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // "a/../.." fails at its second "..", and "../a" fails at once although it comes back
            // down.
            if (path.names.empty()) return std::nullopt;
            path.names.pop_back();
            continue;
        }
        path.names.emplace_back(name);
    }
    return path;
}

std::optional<SearchPath> ParseSearchPath(std::string_view text)
{
    std::size_t split = text.size();
    while (split > 0 && !IsSeparator(text[split - 1])) --split;
    const std::string_view pattern = text.substr(split);
    if (pattern.empty()) return std::nullopt;
    std::optional<SandboxPath> directory = ParsePath(text.substr(0, split));
    if (!directory) return std::nullopt;
    return SearchPath{std::move(*directory), std::string(pattern)};
}

}  // namespace vemo::service::sandbox
