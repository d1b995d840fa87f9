#include "transport/foreign_edge.h"

#include <cstdio>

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

std::string ContainedFaultLine(const char* scope, const char* what, const platform::ForeignFault& fault)
{
    std::string line = "VemoClient: contained fault in ";
    line += scope != nullptr ? scope : "the worker thread";
    if (what != nullptr) {
        line += ", ";
        line += what;
    }
    char detail[64];
    if (fault.code != 0) {
        std::snprintf(detail, sizeof detail, ": exception 0x%08lX at 0x%08llX\n",
                      static_cast<unsigned long>(fault.code), static_cast<unsigned long long>(fault.address));
    } else {
        std::snprintf(detail, sizeof detail, ": C++ exception\n");
    }
    line += detail;
    return line;
}

void ReportContainedFault(const char* what, const platform::ForeignFault& fault)
{
    ++t_faults;
    try {
        platform::DebugOutput(ContainedFaultLine(t_scope, what, fault).c_str());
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
