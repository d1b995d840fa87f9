// The option readers of vemo-service on their own.
#include "tools/vemo-service/run_options.h"

#include <gtest/gtest.h>

namespace vemo::tools {
namespace {

// Runs ParseSeconds over a table of texts and checks the result, the value and the error message.
// Accepted texts must deliver their number; refused ones must leave the output alone and explain
// the allowed range.
TEST(RunOptions, SecondsNameTheOptionAndTheRange)
{
    struct Case {
        const char* text;
        bool zeroAllowed;
        bool ok;
        double seconds;
    };
    // The upper bound is inclusive: 1000000 passes and 1000000.5 does not. "0" passes or fails by
    // the flag alone.
    const Case cases[] = {
        {"2", false, true, 2},          {"0.5", false, true, 0.5}, {"0", true, true, 0},
        {"0", false, false, 0},         {"-1", true, false, 0},    {"abc", true, false, 0},
        {"", true, false, 0},           {"2x", true, false, 0},    {"nan", true, false, 0},
        {"inf", true, false, 0},        {"1e308", true, false, 0}, {"1000000", false, true, 1000000},
        {"1000000.5", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted row yields -7, so finding it afterwards shows that nothing was written.
        double seconds = -7;
        std::string error;
        EXPECT_EQ(ParseSeconds("--grace", c.text, c.zeroAllowed, seconds, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds);
        } else {
            EXPECT_EQ(seconds, -7) << "left untouched on failure";
            // rfind with position 0 can match only at the start, so this tests a prefix.
            EXPECT_EQ(error.rfind(std::string("--grace ") + c.text + ": expected a number of seconds", 0), 0u) << error;
            EXPECT_NE(error.find(c.zeroAllowed ? "0 to 1000000" : "above 0"), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace vemo::tools
