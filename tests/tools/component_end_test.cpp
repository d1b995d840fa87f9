// How a component's end is told, and the run's status for it: a crash ends
// the run alike on every system.
#include "tools/vemo-service/component_end.h"

#include <gtest/gtest.h>

namespace vemo::tools {
namespace {

TEST(ComponentEnd, CrashesAreNamedAndEndTheRunAlike)
{
    struct Case {
        platform::ChildExit exit;
        std::string text;
        bool crashed;
        int status;  // the run's, for a crash
        nlohmann::json fields;
    };
    // Windows names no signals.
    const std::string segv = platform::SignalName(11);
    // A system without signal names leaves out both the signalName field and the parenthesised
    // text, so both expectations come from the same lookup.
    nlohmann::json segvFields = {{"signal", 11}};
    if (!segv.empty()) segvFields["signalName"] = segv;
    // The crash status is 128 plus a signal number, for exceptions too: an access violation counts
    // as 11 and gives 139, an illegal instruction as 4 and gives 132, a division by zero as 8 and
    // gives 136, and the code without a name as 6 and gives 134.
    const Case cases[] = {
        {{false, false, 3}, "ended with status 3", false, 0, {{"status", 3}}},
        {{true, false, 11}, "ended by signal 11" + (segv.empty() ? "" : " (" + segv + ")"), true, 139, segvFields},
        {{false, true, static_cast<int>(0xC0000005u)}, "ended by exception 0xC0000005 (access violation)", true, 139,
         {{"exception", "0xC0000005"}, {"exceptionName", "access violation"}}},
        {{false, true, static_cast<int>(0xC000001Du)}, "ended by exception 0xC000001D (illegal instruction)", true,
         132, {{"exception", "0xC000001D"}, {"exceptionName", "illegal instruction"}}},
        {{false, true, static_cast<int>(0xC0000094u)}, "ended by exception 0xC0000094 (integer division by zero)",
         true, 136, {{"exception", "0xC0000094"}, {"exceptionName", "integer division by zero"}}},
        {{false, true, static_cast<int>(0xC0001234u)}, "ended by exception 0xC0001234", true, 134,
         {{"exception", "0xC0001234"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EndedBy(c.exit), c.text);
        EXPECT_EQ(Crashed(c.exit), c.crashed);
        // A plain exit has no crash status, so the 0 in the first case is not compared.
        if (c.crashed) {
            EXPECT_EQ(CrashStatus(c.exit), c.status);
        }
        EXPECT_EQ(EndFields(c.exit), c.fields);
    }
}

}  // namespace
}  // namespace vemo::tools
