// The child the child process tests start:
//   exit N       ends with status N
//   sleep        sleeps for a minute
//   arguments A  ends with 0 when the arguments after it are TrickyArguments()
//   write        writes "out" to standard output and "err" to standard error,
//                100 KiB more to standard output, and ends with 0
#include "tests/standin/platform/child_arguments.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "sleep") {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    }
    if (mode == "write") {
        std::fputs("out\n", stdout);
        std::fflush(stdout);
        std::fputs("err\n", stderr);
        std::fflush(stderr);
        const std::string block(100 * 1024, 'x');
        std::fwrite(block.data(), 1, block.size(), stdout);
        return 0;
    }
    if (mode == "arguments") {
        const std::vector<std::string> given(argv + 2, argv + argc);
        return given == vemo::platform::testing::TrickyArguments() ? 0 : 3;
    }
    return 2;
}
