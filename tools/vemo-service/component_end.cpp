#include "tools/vemo-service/component_end.h"

#include "tools/vemo-service/library_line.h"
#include "tools/vemo-service/message_description.h"

#include <cstdint>

namespace vemo::tools {

namespace {

std::uint32_t ExceptionCode(const platform::ChildExit& exit) { return static_cast<std::uint32_t>(exit.code); }

// The POSIX signal that stands for an exception of the same kind.
int SignalOfException(std::uint32_t code)
{
    switch (code) {
    case 0xC0000005:  // access violation
    case 0xC0000006:  // in-page error
    case 0xC00000FD:  // stack overflow
    case 0xC0000409:  // stack buffer overrun
        return 11;
    case 0xC000001D:  // illegal instruction
    case 0xC0000096:  // privileged instruction
        return 4;
    case 0xC000008E:  // floating-point division by zero
    case 0xC0000090:  // floating-point invalid operation
    case 0xC0000094:  // integer division by zero
    case 0xC0000095:  // integer overflow
        return 8;
    case 0x80000003:  // breakpoint
        return 5;
    case 0xC000013A:  // Ctrl-C
        return 2;
    default:  // aborted, heap corruption, an unhandled C++ exception
        return 6;
    }
}

}  // namespace

std::string EndedBy(const platform::ChildExit& exit)
{
    if (exit.exception) {
        const std::string name = ExceptionName(ExceptionCode(exit));
        return "ended by exception " + Hex(ExceptionCode(exit)) + (name.empty() ? "" : " (" + name + ")");
    }
    if (!exit.signalled) return "ended with status " + std::to_string(exit.code);
    const std::string name = platform::SignalName(exit.code);
    return "ended by signal " + std::to_string(exit.code) + (name.empty() ? "" : " (" + name + ")");
}

bool Crashed(const platform::ChildExit& exit) { return exit.signalled || exit.exception; }

int CrashStatus(const platform::ChildExit& exit)
{
    return 128 + (exit.exception ? SignalOfException(ExceptionCode(exit)) : exit.code);
}

nlohmann::json EndFields(const platform::ChildExit& exit)
{
    if (exit.exception) {
        nlohmann::json fields = {{"exception", Hex(ExceptionCode(exit))}};
        const std::string name = ExceptionName(ExceptionCode(exit));
        if (!name.empty()) fields["exceptionName"] = name;
        return fields;
    }
    if (!exit.signalled) return {{"status", exit.code}};
    nlohmann::json fields = {{"signal", exit.code}};
    if (!platform::SignalName(exit.code).empty()) fields["signalName"] = platform::SignalName(exit.code);
    return fields;
}

}  // namespace vemo::tools
