#include "tools/vemo-service/library_line.h"

#include <regex>

namespace vemo::tools {

namespace {

const std::string kPrefix = "VemoClient: ";
const std::string kFault = "contained fault in ";

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

Description FaultLine(const std::string& text)
{
    Description d{"fault", text, {{"line", "in " + text}}};
    // "WHERE: exception 0xCODE at 0xADDRESS (MODULE+0xOFFSET); called from CALLER",
    // the module and the caller only where the library could tell them.
    static const std::regex shape(
        R"(^(.*): (?:exception 0x([0-9A-Fa-f]{1,8}) at 0x([0-9A-Fa-f]{1,16})(?: \(([^()]+)\+0x([0-9A-Fa-f]{1,16})\))?|C\+\+ exception)(?:; called from (.+))?$)");
    std::smatch m;
    if (!std::regex_match(text, m, shape)) return d;
    d.fields["where"] = m[1].str();
    if (m[2].matched) {
        const auto code = static_cast<std::uint32_t>(std::stoul(m[2].str(), nullptr, 16));
        d.fields["code"] = Hex(code);
        d.fields["address"] = "0x" + m[3].str();
        const std::string name = ExceptionName(code);
        if (!name.empty()) {
            d.fields["exception"] = name;
            // Said beside the code, for a person.
            const std::string marker = ": exception 0x" + m[2].str();
            d.text.insert(m[1].length() + marker.size(), " (" + name + ")");
        }
    } else {
        d.fields["exception"] = "C++ exception";
    }
    if (m[4].matched) {
        d.fields["module"] = m[4].str();
        d.fields["offset"] = "0x" + m[5].str();
    }
    if (m[6].matched) d.fields["caller"] = m[6].str();
    d.text = "in " + d.text;
    return d;
}

Description FailureLine(const std::string& text)
{
    Description d{"library", text, {{"line", text}}};
    static const std::regex shape(R"(^(\w+) failed: (.*)$)");
    std::smatch m;
    if (std::regex_match(text, m, shape)) {
        d.fields["call"] = m[1].str();
        d.fields["reason"] = m[2].str();
    }
    return d;
}

}  // namespace

std::optional<Description> DescribeLibraryLine(const std::string& line)
{
    if (line.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
    const std::string text = Trimmed(line.substr(kPrefix.size()));
    if (text.compare(0, kFault.size(), kFault) == 0) return FaultLine(text.substr(kFault.size()));
    return FailureLine(text);
}

std::string ExceptionName(std::uint32_t code)
{
    switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC0000006: return "in-page error";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000025: return "noncontinuable exception";
    case 0xC000008C: return "array bounds exceeded";
    case 0xC000008E: return "floating-point division by zero";
    case 0xC0000090: return "floating-point invalid operation";
    case 0xC0000094: return "integer division by zero";
    case 0xC0000095: return "integer overflow";
    case 0xC0000096: return "privileged instruction";
    case 0xC00000FD: return "stack overflow";
    case 0xC0000409: return "stack buffer overrun";
    case 0xC0000374: return "heap corruption";
    case 0xE06D7363: return "C++ exception";
    case 0x80000003: return "breakpoint";
    case 0xC000013A: return "interrupted (Ctrl-C)";
    default: return "";
    }
}

}  // namespace vemo::tools
