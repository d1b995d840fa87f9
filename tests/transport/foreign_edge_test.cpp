// The foreign edges as the library uses them: typed calls keep their
// arguments and results, and a contained fault is told in one line that
// says where, doing what, and what the system said.
#include "transport/foreign_edge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vemo {
namespace {

std::int32_t Negate(std::int32_t value, const char* text) { return text != nullptr ? -value : value; }
const char* Pass(const char* text) { return text; }
// Note returns nothing, so this variable is what shows that the call was made with its argument.
int g_noted = 0;
void Note(std::uint32_t value) { g_noted = static_cast<int>(value); }
std::uint32_t Throws(std::uint32_t) { throw std::runtime_error("component"); }

TEST(ForeignEdgeCall, ArgumentsAndResultsKeepTheirTypes)
{
    // The result comes in an optional, so that a contained fault, which leaves it empty, cannot be
    // mistaken for a returned value.
    EXPECT_EQ(CallForeign("negate", &Negate, 5, "x"), std::optional<std::int32_t>(-5));
    EXPECT_EQ(CallForeign("negate", &Negate, -7, "x"), std::optional<std::int32_t>(7));
    const char* text = "kept";
    EXPECT_EQ(CallForeign("pass", &Pass, text), std::optional<const char*>(text));
    // A function without a result still has to tell success from a fault.
    EXPECT_TRUE(CallForeign("note", &Note, 42u).has_value());
    EXPECT_EQ(g_noted, 42);
}

TEST(ForeignEdgeCall, AFailedCallIsSeenByAWatchOfItsThread)
{
    const FaultWatch watch;
    EXPECT_TRUE(CallForeign("ok", &Note, 1u).has_value());
    EXPECT_FALSE(watch.faulted());
    EXPECT_FALSE(CallForeign("calling Throws", &Throws, 1u).has_value());
    EXPECT_TRUE(watch.faulted());
    // Begun after the fault, this watch does not see it: a watch tells only of faults since its
    // own start.
    const FaultWatch later;
    EXPECT_FALSE(later.faulted());
}

TEST(ContainedFault, OneLineSaysWhereDoingWhatAndWhatTheSystemSaid)
{
    struct Case {
        const char* scope;
        const char* what;
        platform::ForeignFault fault;
        const char* line;
    };
    const Case cases[] = {
        {"VemoClientSendStatistics",
         "reading the component's memory",
         {0xC0000005, 0x0000123A},
         "VemoClient: contained fault in VemoClientSendStatistics, reading the component's memory: exception "
         "0xC0000005 at 0x0000123A\n"},
        {"callback kind 1",
         nullptr,
         {0xC0000094, 0x00002000},
         "VemoClient: contained fault in callback kind 1: exception 0xC0000094 at 0x00002000\n"},
        {nullptr,
         "calling IPC_Recv",
         {0xC0000005, 0x10},
         "VemoClient: contained fault in the worker thread, calling IPC_Recv: exception 0xC0000005 at 0x00000010\n"},
        {"callback kind 3", nullptr, {0, 0}, "VemoClient: contained fault in callback kind 3: C++ exception\n"},
    };
    // Addresses in the first pages lie in no module, so no module is named.
    for (const Case& c : cases) EXPECT_STREQ(ContainedFaultLine(c.scope, c.what, c.fault).text, c.line);
    // A scope too long for the line is cut, and the line stays terminated.
    const std::string longScope(400, 's');
    const FaultLine cut = ContainedFaultLine(longScope.c_str(), nullptr, {0, 0});
    EXPECT_EQ(std::string(cut.text), ("VemoClient: contained fault in " + longScope).substr(0, sizeof cut.text - 1));
}

TEST(ContainedFault, CodeAddressesAreNamedByModuleAndOffset)
{
    // This program's own code: a fault there, and an export's caller there.
    const auto code = reinterpret_cast<std::uintptr_t>(&Negate);
    char module[128];
    std::uintptr_t offset = 0;
    ASSERT_TRUE(platform::CodeLocation(code, module, sizeof module, offset));
    ASSERT_NE(module[0], '\0');
    EXPECT_EQ(std::string(module).find_first_of("/\\"), std::string::npos) << module;
    EXPECT_LT(offset, code);
    char hex[32];
    std::snprintf(hex, sizeof hex, "+0x%llX", static_cast<unsigned long long>(offset));
    const std::string at = std::string(module) + hex;

    const std::string line = ContainedFaultLine("VemoClientSendStatistics", "reading the component's memory",
                                                {0xC0000005, code}, reinterpret_cast<const void*>(code))
                                 .text;
    EXPECT_NE(line.find(" (" + at + "); called from " + at + "\n"), std::string::npos) << line;
    EXPECT_EQ(std::string(ContainedFaultLine("VemoClientSendStatus", nullptr, {}, reinterpret_cast<const void*>(code)).text),
              "VemoClient: contained fault in VemoClientSendStatus: C++ exception; called from " + at + "\n");

    // Nothing lives at the lowest addresses; a short buffer is cut, not overrun.
    EXPECT_FALSE(platform::CodeLocation(0x10, module, sizeof module, offset));
    EXPECT_EQ(module[0], '\0');
    char tiny[4] = {'x', 'x', 'x', 'x'};
    if (platform::CodeLocation(code, tiny, sizeof tiny, offset)) {
        EXPECT_EQ(tiny[3], '\0');
    }
}

}  // namespace
}  // namespace vemo
