// Processor faults on 32-bit Windows: frame-based structured exception
// handling. The thread's handler chain starts at fs:[0]; each record on it
// is a link to the next and a handler. RunGuarded links a record of its
// own, calls the body, and unlinks it again. Its handler, on a fault, notes
// what and where, lets the system unwind every record linked after ours (the
// foreign code's own handlers) and then resumes in RunGuarded with the
// body's frames dropped. Bodies are the foreign edges alone: a copy, a count
// or one call, so no frame of the library's own ever holds anything there.
//
// The compiler offers no way to write this (its C++ exceptions do not use
// the chain), so the record's frame is a few lines of assembly.
#include "platform/windows/fault_guard.h"

#include <windows.h>

#include <cstdint>

namespace {

// Exception codes of error severity have both top bits set.
constexpr DWORD kSeverityMask = 0xC0000000;
constexpr DWORD kErrorSeverity = 0xC0000000;

// The flags of a handler's call on an unwinding pass.
constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND

// Our record on the stack: the chain's link and handler, then where the
// handler notes the fault.
struct GuardRecord {
    void* next;
    void* handler;
    vemo::platform::ForeignFault* fault;
};

}  // namespace

extern "C" {

// Defined in the assembly below.
int vemo_fault_guard_run(void (*body)(void*), void* context, vemo::platform::ForeignFault* fault);
[[noreturn]] void vemo_fault_guard_resume(void* frame, EXCEPTION_RECORD* record);

// The handler of RunGuarded's record.
EXCEPTION_DISPOSITION __cdecl vemo_fault_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*)
{
    if ((record->ExceptionFlags & kUnwinding) != 0) return ExceptionContinueSearch;
    // An overflowed stack has lost its guard page: resuming would leave the
    // thread to die silently at its next deep call, so that fault takes the
    // course it would have taken without us.
    if (record->ExceptionCode == STATUS_STACK_OVERFLOW) return ExceptionContinueSearch;
    if ((record->ExceptionCode & kSeverityMask) != kErrorSeverity) return ExceptionContinueSearch;
    vemo::platform::ForeignFault* fault = static_cast<GuardRecord*>(frame)->fault;
    fault->code = record->ExceptionCode;
    fault->address = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
    vemo_fault_guard_resume(frame, record);
}

}  // extern "C"

// vemo_fault_guard_run(body, context, fault): the callee-saved registers,
// then the record { next = fs:[0], handler, fault } at the top of the stack,
// linked in.
// The body is called with context; on its return the record is unlinked
// and 1 returned. vemo_fault_guard_resume(frame, record) runs the system's
// unwind up to our record (RtlUnwind may change any register, so frame is
// read again from the stack afterwards), makes the record the top of the
// stack again and continues at the landing, which unlinks it, clears the
// direction flag the body may have left set, and returns 0.
asm(R"(
    .text
    .globl _vemo_fault_guard_run
    .def _vemo_fault_guard_run; .scl 2; .type 32; .endef
_vemo_fault_guard_run:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl 16(%ebp)
    pushl $_vemo_fault_guard_handler
    pushl %fs:0
    movl %esp, %fs:0
    pushl 12(%ebp)
    call *8(%ebp)
    addl $4, %esp
    popl %eax
    movl %eax, %fs:0
    addl $8, %esp
    movl $1, %eax
    jmp 1f
_vemo_fault_guard_landing:
    popl %eax
    movl %eax, %fs:0
    addl $8, %esp
    cld
    xorl %eax, %eax
1:
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _vemo_fault_guard_resume
    .def _vemo_fault_guard_resume; .scl 2; .type 32; .endef
_vemo_fault_guard_resume:
    movl 4(%esp), %eax
    movl 8(%esp), %ecx
    pushl $0
    pushl %ecx
    pushl $0
    pushl %eax
    call _RtlUnwind@16
    movl 4(%esp), %esp
    jmp _vemo_fault_guard_landing
)");

namespace vemo::platform::windows {

bool RunGuarded(void (*body)(void*), void* context, ForeignFault& fault) noexcept
{
    return vemo_fault_guard_run(body, context, &fault) != 0;
}

}  // namespace vemo::platform::windows
