#include "runtime/switch_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vemo {

namespace {

bool IsSwitchChar(char c) { return c == '/' || c == '-'; }

bool EndsName(char c) { return c == '\0' || IsSwitchChar(c) || c == '=' || c == ' '; }

bool EndsValue(char c) { return c == '\0' || IsSwitchChar(c) || c == ' '; }

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
        if (*a == '\0') return true;
    }
}

// The grammar of both passes. Over const text it only finds the switches;
// over the table's own copy it also ends each name and value with a NUL.
template <typename Char>
class SwitchScanner {
public:
    explicit SwitchScanner(Char* text) : text_(text) {}

    // The next switch: its name, and its value or null. False at the end
    // of the text.
    bool Next(Char*& name, Char*& value)
    {
        for (;;) {
            const char c = Peek();
            if (c == '\0') return false;
            ++pos_;
            if (!IsSwitchChar(c)) continue;
            SkipSpaces();
            // No name here; a switch character at this point opens a switch itself.
            const char first = Peek();
            if (first == '\0' || IsSwitchChar(first) || first == '=') continue;

            name = text_ + pos_;
            while (!EndsName(Peek())) ++pos_;
            const bool hasEquals = Peek() == '=';
            Terminate();
            value = nullptr;
            if (hasEquals) {
                ++pos_;
                SkipSpaces();
                value = ScanValue();
            }
            return true;
        }
    }

    // Where the scan stands; the length of the text once Next gave false.
    std::size_t Position() const { return pos_; }

private:
    Char* ScanValue()
    {
        const char first = Peek();
        if (first == '\0') return nullptr;
        if (first == '"') {
            ++pos_;
            Char* value = text_ + pos_;
            while (Peek() != '\0' && Peek() != '"') ++pos_;
            // Without a closing quote the value runs to the end of the text.
            if (Peek() == '"') {
                Terminate();
                ++pos_;
                SkipSpaces();
            }
            return value;
        }
        // A switch character right here gives an empty value and opens the next switch.
        Char* value = text_ + pos_;
        while (!EndsValue(Peek())) ++pos_;
        Terminate();
        return value;
    }

    // The character that ended a name or value may already be a NUL in the
    // copy while the scan still has to act on it.
    char Peek() const { return pos_ == heldAt_ ? held_ : text_[pos_]; }

    void SkipSpaces()
    {
        while (Peek() == ' ') ++pos_;
    }

    void Terminate()
    {
        if constexpr (!std::is_const_v<Char>) {
            held_ = Peek();
            heldAt_ = pos_;
            text_[pos_] = '\0';
        }
    }

    Char* text_;
    std::size_t pos_ = 0;
    std::size_t heldAt_ = SIZE_MAX;
    char held_ = '\0';
};

// The name and value arrays follow the header directly.
static_assert(sizeof(SwitchTable) % alignof(char*) == 0);

}  // namespace

SwitchTable* ParseSwitches(const char* text)
{
    if (text == nullptr) return nullptr;

    SwitchScanner<const char> counter(text);
    std::uint32_t count = 0;
    const char* name = nullptr;
    const char* value = nullptr;
    while (counter.Next(name, value)) {
        if (++count > kMaxSwitches) return nullptr;
    }
    const std::size_t length = counter.Position();

    if (count == 0) {
        auto* table = static_cast<SwitchTable*>(std::malloc(sizeof(SwitchTable)));
        if (table == nullptr) return nullptr;
        *table = SwitchTable{0, nullptr, nullptr};
        return table;
    }

    const std::size_t head = sizeof(SwitchTable) + 2 * std::size_t{count} * sizeof(char*);
    if (length >= SIZE_MAX - head) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(head + length + 1));
    if (block == nullptr) return nullptr;

    auto* table = reinterpret_cast<SwitchTable*>(block);
    char** names = reinterpret_cast<char**>(block + sizeof(SwitchTable));
    char** values = names + count;
    char* copy = reinterpret_cast<char*>(block + head);
    std::memcpy(copy, text, length);
    copy[length] = '\0';

    SwitchScanner<char> filler(copy);
    std::uint32_t filled = 0;
    char* switchName = nullptr;
    char* switchValue = nullptr;
    while (filled < count && filler.Next(switchName, switchValue)) {
        names[filled] = switchName;
        values[filled] = switchValue;
        ++filled;
    }
    *table = SwitchTable{filled, names, values};
    return table;
}

const char* FindSwitch(const SwitchTable* table, const char* name)
{
    if (table == nullptr || table->names == nullptr || name == nullptr || name[0] == '\0') return nullptr;
    for (std::uint32_t i = 0; i < table->count; ++i) {
        if (EqualsIgnoringCase(table->names[i], name)) return table->values[i];
    }
    return nullptr;
}

void FreeSwitches(SwitchTable* table) { std::free(table); }

}  // namespace vemo
