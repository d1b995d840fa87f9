// Processor faults on 32-bit Windows: frame-based structured exception
// handling. The thread's handler chain starts at fs:[0]; each record on it
// is a link to the next and a handler. RunFaultGuarded links a record of its
// own, calls the body, and unlinks it again. Its handler, on a fault, lets
// the system unwind every record linked after ours (which runs the
// FaultCleanup objects still alive in the body) and then resumes in
// RunFaultGuarded with the body's frames dropped.
//
// The compiler offers no way to write this (its C++ exceptions do not use
// the chain), so the record's frame is a few lines of assembly.
#include "platform/platform.h"

#include <windows.h>

#include <cstddef>

namespace {

// Exception codes of error severity have both top bits set.
constexpr DWORD kSeverityMask = 0xC0000000;
constexpr DWORD kErrorSeverity = 0xC0000000;

// The flags of a handler's call on an unwinding pass.
constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND

struct ChainRecord {
    ChainRecord* next;
    void* handler;
};

// The head of the chain, at offset 0 of the thread's information block.
// Also barriers: nothing is moved across a change of the chain.
void* ChainHead()
{
    void* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}

void SetChainHead(void* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

}  // namespace

extern "C" {

// Defined in the assembly below.
int vemo_fault_guard_run(void (*body)(void*), void* context);
[[noreturn]] void vemo_fault_guard_resume(void* frame, EXCEPTION_RECORD* record);

// The handler of RunFaultGuarded's record.
EXCEPTION_DISPOSITION __cdecl vemo_fault_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*)
{
    if ((record->ExceptionFlags & kUnwinding) != 0) return ExceptionContinueSearch;
    // An overflowed stack has lost its guard page: resuming would leave the
    // thread to die silently at its next deep call, so that fault takes the
    // course it would have taken without us.
    if (record->ExceptionCode == STATUS_STACK_OVERFLOW) return ExceptionContinueSearch;
    if ((record->ExceptionCode & kSeverityMask) != kErrorSeverity) return ExceptionContinueSearch;
    vemo_fault_guard_resume(frame, record);
}

// The handler of a FaultCleanup's record: it only acts while the chain is
// unwound past it.
EXCEPTION_DISPOSITION __cdecl vemo_fault_cleanup_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*)
{
    if ((record->ExceptionFlags & kUnwinding) != 0) {
        // The record is the first part of the FaultCleanup object.
        struct Layout {
            ChainRecord chain;
            void (*cleanup)(void*);
            void* context;
        };
        auto* cleanup = static_cast<Layout*>(frame);
        if (cleanup->cleanup != nullptr) cleanup->cleanup(cleanup->context);
    }
    return ExceptionContinueSearch;
}

}  // extern "C"

// vemo_fault_guard_run(body, context): the callee-saved registers, then the
// record { next = fs:[0], handler } at the top of the stack, linked in.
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
    pushl $_vemo_fault_guard_handler
    pushl %fs:0
    movl %esp, %fs:0
    pushl 12(%ebp)
    call *8(%ebp)
    addl $4, %esp
    popl %eax
    movl %eax, %fs:0
    addl $4, %esp
    movl $1, %eax
    jmp 1f
_vemo_fault_guard_landing:
    popl %eax
    movl %eax, %fs:0
    addl $4, %esp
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

namespace vemo::platform {

bool RunFaultGuarded(void (*body)(void*), void* context) noexcept { return vemo_fault_guard_run(body, context) != 0; }

FaultCleanup::FaultCleanup(void (*cleanup)(void*), void* context) noexcept : cleanup_(cleanup), context_(context)
{
    static_assert(offsetof(FaultCleanup, link_) == 0 && offsetof(FaultCleanup, handler_) == sizeof(void*));
    link_ = ChainHead();
    handler_ = reinterpret_cast<void*>(&vemo_fault_cleanup_handler);
    SetChainHead(this);
}

FaultCleanup::~FaultCleanup() { SetChainHead(link_); }

}  // namespace vemo::platform
