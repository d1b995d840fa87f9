#include "transport/foreign_edge.h"

#include <cstddef>

namespace vemo {

namespace {

// What the thread is doing, for the fault lines; null on the worker thread
// outside a callback. A plain word per thread, set and read by its owner.
thread_local const char* t_scope = nullptr;
// The component's return address of the innermost export, or null.
thread_local const void* t_caller = nullptr;
// Faults contained on this thread so far.
thread_local std::uint32_t t_faults = 0;

constexpr const char* kReading = "reading the component's memory";
constexpr const char* kWriting = "writing the component's memory";

}  // namespace

EdgeScope::EdgeScope(const char* name, const void* caller) noexcept : outer_(t_scope), outerCaller_(t_caller)
{
    t_scope = name;
    t_caller = caller;
}

EdgeScope::~EdgeScope()
{
    t_scope = outer_;
    t_caller = outerCaller_;
}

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

    // "0x" and at least minDigits upper-case hexadecimal digits.
    LineWriter& hex(std::uint64_t value, int minDigits = 8)
    {
        char digits[19] = "0x";
        int count = minDigits;
        while (count < 16 && (value >> (4 * count)) != 0) ++count;
        for (int i = 0; i < count; ++i) digits[2 + i] = "0123456789ABCDEF"[(value >> (4 * (count - 1 - i))) & 0xF];
        digits[2 + count] = '\0';
        return text(digits);
    }

    // before, then "module+0xOFFSET" for a code address, then after; nothing
    // when no module holds it.
    LineWriter& location(const char* before, std::uintptr_t address, const char* after)
    {
        char module[128];
        std::uintptr_t offset = 0;
        if (!platform::CodeLocation(address, module, sizeof module, offset)) return *this;
        return text(before).text(module).text("+").hex(offset, 1).text(after);
    }

private:
    FaultLine& line_;
    std::size_t used_ = 0;
};

}  // namespace

FaultLine ContainedFaultLine(const char* scope, const char* what, const platform::ForeignFault& fault,
                             const void* caller)
{
    FaultLine line;
    LineWriter out(line);
    out.text("VemoClient: contained fault in ").text(scope != nullptr ? scope : "the worker thread");
    if (what != nullptr) out.text(", ").text(what);
    if (fault.code != 0) {
        out.text(": exception ").hex(fault.code).text(" at ").hex(fault.address);
        // The module tells whose code faulted: the system's runtime, the
        // component's own, the transport's.
        out.location(" (", fault.address, ")");
    } else {
        out.text(": C++ exception");
    }
    if (caller != nullptr) out.location("; called from ", reinterpret_cast<std::uintptr_t>(caller), "");
    out.text("\n");
    return line;
}

void ReportContainedFault(const char* what, const platform::ForeignFault& fault)
{
    ++t_faults;
    platform::DebugOutput(ContainedFaultLine(t_scope, what, fault, t_caller).text);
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
