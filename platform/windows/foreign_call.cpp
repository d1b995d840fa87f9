// Calls into foreign code on 32-bit Windows. A callee declared cdecl leaves
// its arguments on the stack, one declared stdcall pops them; the caller
// cannot tell which it has. So the call is made from a frame of our own that
// remembers the stack pointer in ebp and takes it back after the call,
// whatever the callee did with it. The frame carries unwind information, so
// a C++ exception of our own module passes through it to the catch above.
#include "platform/platform.h"
#include "platform/windows/fault_guard.h"

namespace {

struct Pending {
    const vemo::platform::ForeignCall* call;
    std::uintptr_t result;
    bool threw;
};

}  // namespace

extern "C" {

// Defined in the assembly below.
std::uintptr_t vemo_call_words(const void* function, const std::uintptr_t* words, std::size_t count);

}  // extern "C"

// vemo_call_words(function, words, count): the arguments are copied to a
// 16-byte aligned block below the frame, function is called, and the stack
// pointer is set back from ebp. Only the registers that any callee may
// change are used, so nothing else needs saving.
asm(R"(
    .text
    .globl _vemo_call_words
    .def _vemo_call_words; .scl 2; .type 32; .endef
_vemo_call_words:
    .cfi_startproc
    pushl %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl %esp, %ebp
    .cfi_def_cfa_register %ebp
    movl 16(%ebp), %ecx
    leal 0(,%ecx,4), %eax
    subl %eax, %esp
    andl $-16, %esp
    movl 12(%ebp), %edx
1:
    testl %ecx, %ecx
    jz 2f
    decl %ecx
    movl (%edx,%ecx,4), %eax
    movl %eax, (%esp,%ecx,4)
    jmp 1b
2:
    call *8(%ebp)
    movl %ebp, %esp
    popl %ebp
    .cfi_def_cfa %esp, 4
    ret
    .cfi_endproc
)");

namespace vemo::platform {

bool CallForeign(const ForeignCall& call, std::uintptr_t& result, ForeignFault& fault) noexcept
{
    if (call.count > ForeignCall::kMaxWords) return false;
    Pending pending{&call, 0, false};
    const bool returned = windows::RunGuarded(
        [](void* p) {
            auto* pending = static_cast<Pending*>(p);
            try {
                pending->result = vemo_call_words(pending->call->function, pending->call->words, pending->call->count);
            } catch (...) {
                pending->threw = true;
            }
        },
        &pending, fault);
    if (!returned) return false;
    if (pending.threw) {
        fault = ForeignFault{};
        return false;
    }
    result = pending.result;
    return true;
}

}  // namespace vemo::platform
