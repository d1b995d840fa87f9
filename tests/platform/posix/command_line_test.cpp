/*
 * Spawns a helper program with chosen argument lists and compares the command line it prints with
 * the expected text. CommandLineOf does the spawning and reads the answer through a pipe; the
 * table of cases and the long-argument test both go through it. The table expects double quotes
 * around an argument that is empty or holds a space, while a tab or an inner quote comes through
 * unchanged.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the helper with these arguments (argv[0] included) and returns what
// it printed as its command line.
std::string CommandLineOf(const std::vector<std::string>& arguments)
{
    int out[2];
    if (::pipe(out) != 0) {
        return "<no pipe>";
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    // These pointers borrow from arguments, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, COMMAND_LINE_HELPER_PATH, &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char chunk[4096];
    ssize_t got;
    // Reading to the end before waitpid keeps a child with more output than the pipe holds from
    // blocking. The end comes only because the parent has closed its own write end.
    while ((got = ::read(out[0], chunk, sizeof chunk)) > 0) {
        printed.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    // Without a child the loop above met end of file at once, and there is no process to wait for.
    if (spawned != 0) {
        return "<no child>";
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return printed;
}

struct CommandLineCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string expected;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.what; }

class CommandLineQuoting : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineQuoting, JoinsArgumentsAsWindowsShowsThem)
{
    EXPECT_EQ(CommandLineOf(GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineQuoting,
    ::testing::Values(
        CommandLineCase{"program_alone", {"helper"}, "helper"},
        CommandLineCase{"plain_switches", {"helper", "/ipcservname=abc", "-x"}, "helper /ipcservname=abc -x"},
        CommandLineCase{"spaces_quoted",
                        {"/opt/my suite/helper", "/ipcservname=a b", "last"},
                        "\"/opt/my suite/helper\" \"/ipcservname=a b\" last"},
        CommandLineCase{"empty_argument_quoted", {"helper", "", "x"}, "helper \"\" x"},
        CommandLineCase{"tab_and_quote_as_they_are", {"helper", "tab\there", "quote\"d"}, "helper tab\there quote\"d"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.what); });

TEST(CommandLine, ReadsAnArgumentListOfAnyLength)
{
    // 13 + 20000 characters, so the answer needs several reads of the 4096-byte chunk.
    const std::string longArgument = "/ipcservname=" + std::string(20000, 'n');
    EXPECT_EQ(CommandLineOf({"helper", "-a", longArgument, "-z"}), "helper -a " + longArgument + " -z");
}

}  // namespace
