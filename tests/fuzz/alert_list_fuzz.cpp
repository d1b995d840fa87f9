// The attach record's alert list over arbitrary bytes: the table holds
// exactly the complete entries a second reading finds, the first 30, with
// names cut to fit and always terminated.
#include "runtime/attach.h"
#include "tests/fuzz/reference_record.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vemo::fuzz;

void Check(bool condition)
{
    if (!condition) std::abort();
}

struct Expected {
    std::uint32_t id;
    std::uint32_t enabled;
    std::string name;
};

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
        if (id == nullptr || enabled == nullptr || name == nullptr || id->length < 4 || enabled->length < 4) continue;
        const char* text = reinterpret_cast<const char*>(entry + name->offset + 8);
        std::size_t n = 0;
        while (n < name->length && n < vemo::kAlertNameSize - 1 && text[n] != '\0') ++n;
        out.push_back({Word(entry + id->offset + 8), Word(entry + enabled->offset + 8), std::string(text, n)});
        if (out.size() == vemo::kAlertCapacity) break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> block(data, data + size);
    auto profile = std::make_unique<vemo::ServiceProfile>();
    // Entries beyond the count keep what they held; start them marked.
    for (auto& alert : profile->alerts) std::memset(&alert, 0x5A, sizeof alert);
    profile->alertCount = 7;

    vemo::ParseAlertList(vemo::ViewRecord(block.data(), block.size()), *profile);

    const auto expected = ReadList(block.data(), block.size());
    Check(profile->alertCount == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const vemo::AlertEntry& alert = profile->alerts[i];
        Check(alert.id == expected[i].id && alert.enabled == expected[i].enabled);
        Check(std::memchr(alert.name, 0, sizeof alert.name) != nullptr && expected[i].name == alert.name);
    }
    return 0;
}
