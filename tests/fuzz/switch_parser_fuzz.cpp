// The command-line switch parser over arbitrary text, held against a second
// reading of the grammar written straight from its rules: the same switches,
// names and values in the same order, the same limit, the same look-ups.
#include "runtime/switch_parser.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

struct Switch {
    std::string name;
    std::optional<std::string> value;
};

// Only "/", "-", "=", the double quote, the space and the end have a meaning.
std::vector<Switch> SecondReading(std::string_view t)
{
    const std::size_t n = t.size();
    auto opens = [&](std::size_t k) { return k < n && (t[k] == '/' || t[k] == '-'); };
    auto skipSpaces = [&](std::size_t& k) {
        while (k < n && t[k] == ' ') ++k;
    };
    std::vector<Switch> out;
    std::size_t i = 0;
    while (i < n) {
        if (!opens(i)) {
            ++i;
            continue;
        }
        ++i;
        skipSpaces(i);
        if (i == n || opens(i) || t[i] == '=') continue;  // no name: scan on from here
        const std::size_t nameStart = i;
        while (i < n && !opens(i) && t[i] != '=' && t[i] != ' ') ++i;
        Switch s{std::string(t.substr(nameStart, i - nameStart)), std::nullopt};
        if (i < n && t[i] == '=') {
            ++i;
            skipSpaces(i);
            if (i < n && t[i] == '"') {
                const std::size_t start = ++i;
                while (i < n && t[i] != '"') ++i;
                s.value = std::string(t.substr(start, i - start));
                if (i < n) {
                    ++i;  // the closing quote, and the spaces after it
                    skipSpaces(i);
                }
            } else if (i < n) {
                const std::size_t start = i;
                while (i < n && !opens(i) && t[i] != ' ') ++i;
                s.value = std::string(t.substr(start, i - start));
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

const std::optional<std::string>* LookUp(const std::vector<Switch>& switches, std::string_view name)
{
    if (name.empty()) return nullptr;
    for (const Switch& s : switches) {
        if (SameIgnoringAsciiCase(s.name, name)) return &s.value;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The text ends at its first NUL, as a command line does.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const std::string before = text;
    const std::vector<Switch> expected = SecondReading(text);

    vemo::SwitchTable* table = vemo::ParseSwitches(text.c_str());
    Check(text == before);
    if (expected.size() > vemo::kMaxSwitches) {
        Check(table == nullptr);
        return 0;
    }
    Check(table != nullptr && table->count == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Check(expected[i].name == table->names[i]);
        Check(expected[i].value.has_value() == (table->values[i] != nullptr));
        if (expected[i].value) Check(*expected[i].value == table->values[i]);
    }
    // Look-ups by each name, upper-cased, and by a name taken from the text.
    std::vector<std::string> names;
    for (const Switch& s : expected) {
        std::string upper = s.name;
        for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        names.push_back(upper);
    }
    names.push_back(text.substr(0, 8));
    names.push_back("ipcservname");
    for (const std::string& name : names) {
        const char* got = vemo::FindSwitch(table, name.c_str());
        const auto* want = LookUp(expected, name);
        if (want == nullptr || !want->has_value()) {
            Check(got == nullptr);
        } else {
            Check(got != nullptr && **want == got);
        }
    }
    vemo::FreeSwitches(table);
    return 0;
}
