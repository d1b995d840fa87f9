#include "transport/foreign_edge.h"

#include <cstdio>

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

// " (module+0xOFFSET)" or "module+0xOFFSET" for a code address, or nothing
// when no module holds it.
std::string Location(std::uintptr_t address)
{
    char module[128];
    std::uintptr_t offset = 0;
    if (!platform::CodeLocation(address, module, sizeof module, offset)) return "";
    char text[160];
    std::snprintf(text, sizeof text, "%s+0x%llX", module, static_cast<unsigned long long>(offset));
    return text;
}

}  // namespace

std::string ContainedFaultLine(const char* scope, const char* what, const platform::ForeignFault& fault,
                               const void* caller)
{
    std::string line = "VemoClient: contained fault in ";
    line += scope != nullptr ? scope : "the worker thread";
    if (what != nullptr) {
        line += ", ";
        line += what;
    }
    char detail[64];
    if (fault.code != 0) {
        std::snprintf(detail, sizeof detail, ": exception 0x%08lX at 0x%08llX",
                      static_cast<unsigned long>(fault.code), static_cast<unsigned long long>(fault.address));
        line += detail;
        // The module tells whose code faulted: the system's runtime, the
        // component's own, the transport's.
        if (const std::string where = Location(fault.address); !where.empty()) line += " (" + where + ")";
    } else {
        line += ": C++ exception";
    }
    if (caller != nullptr) {
        const std::string from = Location(reinterpret_cast<std::uintptr_t>(caller));
        if (!from.empty()) line += "; called from " + from;
    }
    line += "\n";
    return line;
}

void ReportContainedFault(const char* what, const platform::ForeignFault& fault)
{
    ++t_faults;
    try {
        platform::DebugOutput(ContainedFaultLine(t_scope, what, fault, t_caller).c_str());
    } catch (...) {
        // Without memory for the line the fault stays contained, unseen.
    }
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
