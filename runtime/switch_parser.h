// The switches of a command line: "/name=value" or "-name=value" pairs,
// read to find the name the service gave the component's server.
#ifndef VEMO_RUNTIME_SWITCH_PARSER_H
#define VEMO_RUNTIME_SWITCH_PARSER_H

#include <cstdint>

namespace vemo {

// Beyond this many switches a command line gets no table.
constexpr std::uint32_t kMaxSwitches = 100;

// One block from malloc: this header, the name and value arrays, and a copy
// of the text into which names and values point. count 0 has null arrays.
struct SwitchTable {
    std::uint32_t count;
    char** names;   // never null within count
    char** values;  // null where a switch has no value
};

// Builds the table of all switches in text, in the order they stand.
// Null for null text, more than kMaxSwitches switches, or no memory.
// The text is not changed; the caller releases the table with FreeSwitches.
SwitchTable* ParseSwitches(const char* text);

// The value of the first switch named name, compared with ASCII letters
// folded. Null for no table, a null or empty name, no match, or a first
// match without value.
const char* FindSwitch(const SwitchTable* table, const char* name);

// Releases a table from ParseSwitches; null is allowed.
void FreeSwitches(SwitchTable* table);

}  // namespace vemo

#endif
