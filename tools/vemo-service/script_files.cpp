/*
 * Turns the file entries of a script into real files under a root: each path is tested, its text
 * or decoded base64 becomes bytes, and the bytes are written. The path test and the decoder stand
 * on their own, and the script check uses both before a run begins.
 */
#include "tools/vemo-service/script_files.h"

#include <filesystem>
#include <fstream>

namespace vemo::tools {

namespace fs = std::filesystem;

bool IsScriptFilePath(const std::string& path, std::string& why)
{
    std::string slashed = path;
    // Backslashes count as separators on every platform, so that "a\..\b" splits into parts and
    // its ".." is found.
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    const fs::path p(slashed);
    if (slashed.empty()) {
        // The reason is set only on the way to false; on success why keeps what it held.
        why = "empty";
    } else if (p.is_absolute() || p.has_root_name() || slashed[0] == '/') {
        why = "must be relative to the file root";
    } else {
        for (const fs::path& part : p) {
            if (part == "..") {
                why = "must stay inside the file root (no '..')";
                return false;
            }
        }
        return true;
    }
    return false;
}

bool DecodeBase64(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0, padding = 0;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else
            return false;
        if (padding > 0) return false;  // nothing after the padding
        // Four characters of 6 bits fill 24 bits, which leave as three bytes.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // One character left over has only 6 bits, too few for a byte. Padding may be missing, but if
    // present it must complete the group of four: "TQ" and "TQ==" pass, "TQ=" does not.
    if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) return false;
    // Two characters hold 12 bits, of which the upper 8 count: values 19 and 16 make 1232, and
    // 1232 >> 4 is 77.
    if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    // Assigned only on success, so a failed call leaves the caller's bytes alone.
    bytes = std::move(out);
    return true;
}

std::string MakeScriptFiles(const toml::value& script, const std::string& root)
{
    if (!script.contains("service") || !script.at("service").contains("file")) return "";
    for (const toml::value& f : script.at("service").at("file").as_array()) {
        const std::string path = f.at("path").as_string().str;
        std::string why;
        if (!IsScriptFilePath(path, why)) return "file " + path + ": " + why;
        std::vector<std::uint8_t> bytes;
        if (f.contains("text")) {
            const std::string& text = f.at("text").as_string().str;
            bytes.assign(text.begin(), text.end());
        } else if (!DecodeBase64(f.at("bytes").as_string().str, bytes)) {
            return "file " + path + ": 'bytes' must be base64";
        }
        const fs::path target = fs::path(root) / fs::path(path).relative_path();
        std::error_code error;
        // An error here is not looked at, because the file then fails to open and the test after
        // the write reports it.
        fs::create_directories(target.parent_path(), error);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return "file " + path + ": cannot be written in " + root;
    }
    return "";
}

}  // namespace vemo::tools
