// What the library says on the debugger channel, as the trace names it.
#include "tools/vemo-service/library_line.h"

#include <gtest/gtest.h>

namespace vemo::tools {
namespace {

TEST(LibraryLine, FaultsAndFailuresAreNamedWithTheirParts)
{
    struct Case {
        const char* line;
        const char* name;
        const char* text;
        nlohmann::json fields;
    };
    // The lines end in \n, in \r\n or in nothing, and the expected texts hold no line end. For the
    // exceptions the text gains a name after the code, as in 0xC0000005 (access violation). A C++
    // exception has neither code nor address, so its exception field holds the words themselves.
    const Case cases[] = {
        {"VemoClient: contained fault in VemoClientSendStatistics, reading the component's memory: exception "
         "0xC0000005 at 0x77C46FD6 (msvcrt.dll+0x36FD6); called from scanner.exe+0x1503\n",
         "fault",
         "in VemoClientSendStatistics, reading the component's memory: exception 0xC0000005 (access violation) at "
         "0x77C46FD6 (msvcrt.dll+0x36FD6); called from scanner.exe+0x1503",
         {{"where", "VemoClientSendStatistics, reading the component's memory"},
          {"code", "0xC0000005"},
          {"exception", "access violation"},
          {"address", "0x77C46FD6"},
          {"module", "msvcrt.dll"},
          {"offset", "0x36FD6"},
          {"caller", "scanner.exe+0x1503"}}},
        {"VemoClient: contained fault in callback kind 1: exception 0xC0000094 at 0x00002000\r\n", "fault",
         "in callback kind 1: exception 0xC0000094 (integer division by zero) at 0x00002000",
         {{"where", "callback kind 1"}, {"code", "0xC0000094"}, {"address", "0x00002000"}}},
        {"VemoClient: contained fault in callback kind 3: C++ exception", "fault", "in callback kind 3: C++ exception",
         {{"where", "callback kind 3"}, {"exception", "C++ exception"}}},
        {"VemoClient: VemoClientInit failed: no transport library IPC.dll in C:\\Suite", "library",
         "VemoClientInit failed: no transport library IPC.dll in C:\\Suite",
         {{"call", "VemoClientInit"}, {"reason", "no transport library IPC.dll in C:\\Suite"}}},
        // A line of an unknown shape is still shown, whole.
        {"VemoClient: something new", "library", "something new", {{"line", "something new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto d = DescribeLibraryLine(c.line);
        // The optional is dereferenced below, so an unrecognised line has to end the test here.
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->name, c.name);
        EXPECT_EQ(d->text, c.text);
        // Just the listed fields are compared, with null for a missing one, so a case may leave
        // some out: the division by zero shows its name in the text but does not list it as a
        // field.
        for (const auto& [key, value] : c.fields.items()) EXPECT_EQ(d->fields.value(key, nlohmann::json()), value) << key;
    }
    // Fault lines hold no module where the library could tell none.
    EXPECT_FALSE(DescribeLibraryLine("VemoClient: contained fault in x: exception 0xC0000005 at 0x10")
                     ->fields.contains("module"));
    // The prefix has to be there whole and in its exact case. The empty line and "VemoClien" are
    // shorter than the prefix, so they also cover a comparison that would run past the end of the
    // line.
    for (const char* other : {"", "VemoClien", "another program's line", "vemoclient: lower case"})
        EXPECT_FALSE(DescribeLibraryLine(other).has_value()) << other;
}

}  // namespace
}  // namespace vemo::tools
