#include "runtime/failure_note.h"

#include "platform/platform.h"
#include "transport/service_channel.h"

#include <cstdarg>
#include <cstddef>

namespace vemo {

namespace {

// Long enough for a path and a name, short enough for one line.
constexpr std::size_t kReasonSize = 320;

thread_local char t_reason[kReasonSize];
thread_local bool t_noted = false;

// Fills a buffer, always leaving it terminated; what does not fit is cut.
// The reasons need only %s, %d, %u and %zu, and a formatter of our own keeps
// the C runtime's whole printf out of the DLL.
class Writer {
public:
    Writer(char* out, std::size_t size) : out_(out), size_(size) { out_[0] = '\0'; }

    void text(const char* s)
    {
        if (s == nullptr) s = "(null)";
        while (*s != '\0' && used_ + 1 < size_) out_[used_++] = *s++;
        out_[used_] = '\0';
    }

    // In the machine's own word, so no wider division is linked in.
    void number(std::size_t value, bool negative)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char shown[26];
        int at = 0;
        if (negative) shown[at++] = '-';
        while (count > 0) shown[at++] = digits[--count];
        shown[at] = '\0';
        text(shown);
    }

    void format(const char* pattern, std::va_list arguments)
    {
        for (const char* c = pattern; *c != '\0'; ++c) {
            if (*c != '%') {
                const char one[2] = {*c, '\0'};
                text(one);
                continue;
            }
            ++c;
            if (*c == 's') {
                text(va_arg(arguments, const char*));
            } else if (*c == 'd') {
                const int v = va_arg(arguments, int);
                const std::size_t magnitude = static_cast<std::size_t>(v);
                number(v < 0 ? std::size_t{0} - magnitude : magnitude, v < 0);
            } else if (*c == 'u') {
                number(va_arg(arguments, unsigned), false);
            } else if (*c == 'z' && c[1] == 'u') {
                ++c;
                number(va_arg(arguments, std::size_t), false);
            } else if (*c == '%') {
                text("%");
            } else {
                // Not one the reasons use; the format ends here.
                return;
            }
        }
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

}  // namespace

void NoteFailure(const char* format, ...) noexcept
{
    if (t_noted) return;
    std::va_list arguments;
    va_start(arguments, format);
    Writer(t_reason, sizeof t_reason).format(format, arguments);
    va_end(arguments);
    t_noted = true;
}

void NoteExchangeFailure(ExchangeResult result, const ServiceChannel& channel) noexcept
{
    switch (result) {
    case ExchangeResult::kOk: return;
    case ExchangeResult::kRejected: NoteFailure("the service declined it"); return;
    case ExchangeResult::kTimedOut: NoteFailure("the service did not answer within 30 s"); return;
    case ExchangeResult::kFailed:
        if (!channel.isOpen()) {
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
    Writer out(line, sizeof line);
    out.text("VemoClient: ");
    out.text(exportName);
    out.text(" failed: ");
    out.text(t_reason);
    out.text("\n");
    platform::DebugOutput(line);
    t_noted = false;
}

}  // namespace vemo
