#include "transport/foreign_edge.h"

#include <cstddef>

namespace vemo {

namespace {

// What the thread is doing, for the fault lines; null on the worker thread
// outside a callback. A plain word per thread, set and read by its owner.
thread_local const char* t_scope = nullptr;
// Faults contained on this thread so far.
thread_local std::uint32_t t_faults = 0;

constexpr const char* kReading = "reading the component's memory";
constexpr const char* kWriting = "writing the component's memory";

}  // namespace

EdgeScope::EdgeScope(const char* name) noexcept : outer_(t_scope) { t_scope = name; }

EdgeScope::~EdgeScope() { t_scope = outer_; }

FaultWatch::FaultWatch() noexcept : start_(t_faults) {}

bool FaultWatch::faulted() const noexcept { return t_faults != start_; }

namespace {

// Appends to a line, always leaving it terminated; what does not fit is cut.
class LineWriter {
public:
    explicit LineWriter(FaultLine& line) : line_(line) { line_.text[0] = '\0'; }

    LineWriter& text(const char* s)
    {
        while (*s != '\0' && used_ + 1 < sizeof line_.text) line_.text[used_++] = *s++;
        line_.text[used_] = '\0';
        return *this;
    }

    // "0x" and at least eight upper-case hexadecimal digits.
    LineWriter& hex(std::uint64_t value)
    {
        char digits[19] = "0x";
        int count = 8;
        while (count < 16 && (value >> (4 * count)) != 0) ++count;
        for (int i = 0; i < count; ++i) digits[2 + i] = "0123456789ABCDEF"[(value >> (4 * (count - 1 - i))) & 0xF];
        digits[2 + count] = '\0';
        return text(digits);
    }

private:
    FaultLine& line_;
    std::size_t used_ = 0;
};

}  // namespace

FaultLine ContainedFaultLine(const char* scope, const char* what, const platform::ForeignFault& fault)
{
    FaultLine line;
    LineWriter out(line);
    out.text("VemoClient: contained fault in ").text(scope != nullptr ? scope : "the worker thread");
    if (what != nullptr) out.text(", ").text(what);
    if (fault.code != 0) {
        out.text(": exception ").hex(fault.code).text(" at ").hex(fault.address).text("\n");
    } else {
        out.text(": C++ exception\n");
    }
    return line;
}

void ReportContainedFault(const char* what, const platform::ForeignFault& fault)
{
    ++t_faults;
    platform::DebugOutput(ContainedFaultLine(t_scope, what, fault).text);
}

bool ReadComponentMemory(void* destination, const void* component, std::size_t size)
{
    platform::ForeignFault fault;
    if (platform::CopyForeign(destination, component, size, fault)) return true;
    ReportContainedFault(kReading, fault);
    return false;
}

bool WriteComponentMemory(void* component, const void* source, std::size_t size)
{
    platform::ForeignFault fault;
    if (platform::CopyForeign(component, source, size, fault)) return true;
    ReportContainedFault(kWriting, fault);
    return false;
}

bool ReadComponentTextLength(const char* text, std::size_t& length)
{
    platform::ForeignFault fault;
    if (platform::ForeignTextLength(text, length, fault)) return true;
    ReportContainedFault(kReading, fault);
    return false;
}

namespace edge {

bool Call(const char* what, const platform::ForeignCall& call, std::uintptr_t& result)
{
    platform::ForeignFault fault;
    if (platform::CallForeign(call, result, fault)) return true;
    ReportContainedFault(what, fault);
    return false;
}

}  // namespace edge

}  // namespace vemo
