#include "runtime/failure_note.h"

#include "runtime/client_state.h"

#include <cstdarg>
#include <cstdio>

namespace vemo {

namespace {

// Long enough for a path and a name, short enough for one line.
constexpr std::size_t kReasonSize = 320;

thread_local char t_reason[kReasonSize];
thread_local bool t_noted = false;

}  // namespace

void NoteFailure(const char* format, ...) noexcept
{
    if (t_noted) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(t_reason, sizeof t_reason, format, arguments);
    va_end(arguments);
    t_noted = true;
}

void NoteExchangeFailure(ExchangeResult result) noexcept
{
    switch (result) {
    case ExchangeResult::kOk: return;
    case ExchangeResult::kRejected: NoteFailure("the service declined it"); return;
    case ExchangeResult::kTimedOut: NoteFailure("the service did not answer within 30 s"); return;
    case ExchangeResult::kFailed:
        if (!g_client.channel.isOpen()) {
            NoteFailure("no connection to the service (not attached yet, or the service went away)");
        } else {
            NoteFailure("the transport failed on the connection to the service");
        }
        return;
    }
}

// An export called from a callback inside another export forgets the
// outer one's note: a reason is never told for the wrong call.
FailureNote::FailureNote() noexcept { t_noted = false; }

FailureNote::~FailureNote() { t_noted = false; }

void FailureNote::tell(const char* exportName) const noexcept
{
    if (!t_noted) return;
    char line[kReasonSize + 96];
    std::snprintf(line, sizeof line, "VemoClient: %s failed: %s\n", exportName, t_reason);
    platform::DebugOutput(line);
    t_noted = false;
}

}  // namespace vemo
