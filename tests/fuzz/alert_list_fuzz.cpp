// The attach record over arbitrary bytes: the profile takes the task name
// and exactly the complete alert entries a second reading finds, the first
// 30, with names cut to fit and always terminated.
#include "runtime/service_profile.h"
#include "tests/fuzz/reference_record.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vemo::fuzz;

// Aborts instead of using assert, so a failed check still stops the fuzzer in builds that define
// NDEBUG.
void Check(bool condition)
{
    if (!condition) std::abort();
}

struct Expected {
    std::uint32_t id;
    std::uint32_t enabled;
    std::string name;
};

// Stops at the field's end, at a NUL or at room - 1 characters, whichever comes first, which
// leaves space for the terminator in the profile's array. Room must be at least 1, or the
// subtraction wraps.
std::string Text(const std::uint8_t* data, std::uint32_t length, std::size_t room)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t n = 0;
    while (n < length && n < room - 1 && text[n] != '\0') ++n;
    return std::string(text, n);
}

// Reads two levels: a list item tagged 1001 is an entry whose payload, 8 bytes past the item's
// start, is itself a run of fields where 1001 means the id. Incomplete entries are skipped before
// the capacity check, so they don't use up any of the places.
std::vector<Expected> ReadList(const std::uint8_t* list, std::size_t size)
{
    std::vector<Expected> out;
    for (const ReferenceField& item : ReferenceFields(list, size)) {
        if (item.tag != 1001) continue;
        const std::uint8_t* entry = list + item.offset + 8;
        const auto fields = ReferenceFields(entry, item.length);
        const ReferenceField* id = FirstWithTag(fields, 1001);
        const ReferenceField* enabled = FirstWithTag(fields, 1002);
        const ReferenceField* name = FirstWithTag(fields, 1003);
        // Word reads four bytes, so shorter numbers make the entry incomplete; a name of any
        // length, even empty, will do.
        if (id == nullptr || enabled == nullptr || name == nullptr || id->length < 4 || enabled->length < 4) continue;
        out.push_back({Word(entry + id->offset + 8), Word(entry + enabled->offset + 8),
                       Text(entry + name->offset + 8, name->length, vemo::kAlertNameSize)});
        if (out.size() == vemo::kAlertCapacity) break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A heap copy of exactly the input's size lets a sanitizer notice reads past its end.
    std::vector<std::uint8_t> block(data, data + size);
    auto profile = std::make_unique<vemo::ServiceProfile>();
    // What an earlier attach left, to see what the record replaces.
    const std::uint8_t earlier[] = {0, 0, 0, 0, 0,   0,   0,   0, 40, 0, 0, 0, 2, 0, 0, 0, 0xEB, 3, 0, 0,
                                    4, 0, 0, 0, 'o', 'l', 'd', 0, 0,  0, 0, 0, 4, 0, 0, 0, 0,    0, 0, 0};
    profile->replaceFrom(vemo::ViewRecord(earlier, sizeof earlier));

    profile->replaceFrom(vemo::ViewRecord(block.data(), block.size()));

    const auto fields = ReferenceFields(block.data(), block.size());
    // A record without a name field must leave the earlier name in place, whereas one without a
    // list must leave no alerts.
    std::string task = "old";
    if (const ReferenceField* name = FirstWithTag(fields, 1003)) {
        task = Text(block.data() + name->offset + 8, name->length, vemo::kTaskNameSize);
    }
    char got[vemo::kTaskNameSize];
    profile->copyTaskName(got);
    // The terminator is looked for first, because the comparison reads up to a NUL and could
    // otherwise leave the array.
    Check(std::memchr(got, 0, sizeof got) != nullptr && task == got);

    const ReferenceField* list = FirstWithTag(fields, 1004);
    if (list == nullptr) {
        Check(profile->alertCount() == 0);
        return 0;
    }
    const auto expected = ReadList(block.data() + list->offset + 8, list->length);
    // Entries sharing an alert number are counted separately, though a lookup reaches only the
    // first. With ids 0x10005 and 0x20005 the count is 2, and both passes of the loop look up 5
    // and must get 0x10005.
    Check(profile->alertCount() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The table answers by alert number with the first entry holding it.
        std::size_t first = 0;
        while ((expected[first].id & 0xFFFF) != (expected[i].id & 0xFFFF)) ++first;
        const std::optional<vemo::AlertEntry> alert = profile->findAlert(expected[i].id & 0xFFFF);
        Check(alert.has_value());
        Check(alert->id == expected[first].id && alert->enabled == expected[first].enabled);
        Check(std::memchr(alert->name, 0, sizeof alert->name) != nullptr && expected[first].name == alert->name);
    }
    return 0;
}
