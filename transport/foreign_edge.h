// The library's foreign edges: the component's memory, the component's
// routines and the transport's entry points. Each access or call made here
// either completes or fails alone. A fault there becomes that one operation's
// failure and one line on the system's debug channel; the library's own
// frames never see it and unwind as usual.
#ifndef VEMO_TRANSPORT_FOREIGN_EDGE_H
#define VEMO_TRANSPORT_FOREIGN_EDGE_H

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vemo {

// Names what this thread is doing for the fault lines of the edges it
// reaches: an export, or a callback of some kind. Scopes nest, since a
// callback may call an export. The name must outlive the scope. caller is
// an export's return address into the component's code, or null.
class EdgeScope {
public:
    explicit EdgeScope(const char* name, const void* caller = nullptr) noexcept;
    ~EdgeScope();
    EdgeScope(const EdgeScope&) = delete;
    EdgeScope& operator=(const EdgeScope&) = delete;

private:
    const char* outer_;
    const void* outerCaller_;
};

// Tells whether an edge reached by this thread failed since it was made:
// for work that must not go on with foreign code that has just faulted.
class FaultWatch {
public:
    FaultWatch() noexcept;
    bool faulted() const noexcept;

private:
    std::uint32_t start_;
};

// The line written for a contained fault, for example
// "VemoClient: contained fault in VemoClientSendStatistics, reading the
// component's memory: exception 0xC0000005 at 0x77C46FD6 (msvcrt.dll+0x36FD6);
// called from scanner.exe+0x1503". scope is the innermost EdgeScope or null
// (the worker thread); what may be null when the scope says it all; caller,
// when not null, is where the component called the export from. Cut short
// when it would not fit.
struct FaultLine {
    char text[256];
};
FaultLine ContainedFaultLine(const char* scope, const char* what, const platform::ForeignFault& fault,
                             const void* caller = nullptr);

// Writes that line to the system's debug channel.
void ReportContainedFault(const char* what, const platform::ForeignFault& fault);

// Copies between the library's memory and the component's; false after a
// fault, which is reported.
bool ReadComponentMemory(void* destination, const void* component, std::size_t size);
bool WriteComponentMemory(void* component, const void* source, std::size_t size);
bool ReadComponentTextLength(const char* text, std::size_t& length);

template <typename T>
bool WriteComponentValue(T* place, const T& value)
{
    return WriteComponentMemory(place, &value, sizeof value);
}

namespace edge {

template <typename T>
std::uintptr_t ToWord(T value)
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::uintptr_t>(value);
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "foreign calls take 32-bit words");
        return static_cast<std::uintptr_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
}

template <typename T>
T FromWord(std::uintptr_t word)
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(word);
    } else {
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(word));
    }
}

template <typename R, typename... Args, std::size_t... I>
std::uintptr_t InvokeTyped(const platform::ForeignCall& call, std::index_sequence<I...>)
{
    auto fn = reinterpret_cast<R (*)(Args...)>(const_cast<void*>(call.function));
    if constexpr (std::is_void_v<R>) {
        fn(FromWord<Args>(call.words[I])...);
        return 0;
    } else {
        return ToWord<R>(fn(FromWord<Args>(call.words[I])...));
    }
}

template <typename R, typename... Args>
std::uintptr_t Invoke(const platform::ForeignCall& call)
{
    return InvokeTyped<R, Args...>(call, std::index_sequence_for<Args...>{});
}

// Makes the call and reports a fault; false when the callee did not return.
bool Call(const char* what, const platform::ForeignCall& call, std::uintptr_t& result);

template <typename R>
using Result = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

}  // namespace edge

// Calls fn(args...) in foreign code, whichever of the system's calling
// conventions it follows. No value when the callee did not return: a fault
// or an exception ended it, and the fault was reported under what.
template <typename R, typename... Args>
std::optional<edge::Result<R>> CallForeign(const char* what, R (*fn)(Args...), std::type_identity_t<Args>... args)
{
    static_assert(sizeof...(Args) <= platform::ForeignCall::kMaxWords);
    platform::ForeignCall call;
    call.function = reinterpret_cast<const void*>(fn);
    call.count = sizeof...(Args);
    std::size_t i = 0;
    ((call.words[i++] = edge::ToWord<Args>(args)), ...);
    call.invoke = &edge::Invoke<R, Args...>;
    std::uintptr_t word = 0;
    if (!edge::Call(what, call, word)) return std::nullopt;
    if constexpr (std::is_void_v<R>) {
        return std::monostate{};
    } else {
        return edge::FromWord<R>(word);
    }
}

}  // namespace vemo

#endif
