#include "delayload/ExceptionGuard.h"

#include <type_traits>

static_assert(sizeof(void*) == 4, "the frame-based guard exists on 32-bit x86 only");

extern "C" {
// Saves its frame pointer in *resumeFrame, calls function(argument) and returns 0.
DWORD QvGuardCall(qv::delayload::ExceptionGuard::Function function, void* argument, void** resumeFrame);
// Returns `value` from the QvGuardCall whose frame pointer is `resumeFrame`.
[[noreturn]] void QvGuardResume(void* resumeFrame, DWORD value);
// RtlUnwind to `targetFrame`, keeping the registers that it does not promise to keep.
void QvGuardUnwind(void* targetFrame, EXCEPTION_RECORD* record);
}

// The epilogue that both ways out of QvGuardCall share takes the stack pointer from the frame
// pointer, so a resumption needs only that; the callee-saved registers come back off the stack.
// Call frame information lets a C++ exception unwind through QvGuardCall to the guard's owner.
asm(R"(
    .text
    .globl _QvGuardCall
    .def _QvGuardCall; .scl 2; .type 32; .endef
_QvGuardCall:
    .cfi_startproc
    pushl %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl %esp, %ebp
    .cfi_def_cfa_register %ebp
    pushl %ebx
    .cfi_offset %ebx, -12
    pushl %esi
    .cfi_offset %esi, -16
    pushl %edi
    .cfi_offset %edi, -20
    movl 16(%ebp), %eax
    movl %ebp, (%eax)
    pushl 12(%ebp)
    call *8(%ebp)
    xorl %eax, %eax
LQvGuardReturn:
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    .cfi_def_cfa %esp, 4
    ret
    .cfi_endproc

    .globl _QvGuardResume
    .def _QvGuardResume; .scl 2; .type 32; .endef
_QvGuardResume:
    movl 8(%esp), %eax
    movl 4(%esp), %ebp
    jmp LQvGuardReturn

    .globl _QvGuardUnwind
    .def _QvGuardUnwind; .scl 2; .type 32; .endef
_QvGuardUnwind:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl $0
    pushl 12(%ebp)
    pushl $LQvGuardUnwound
    pushl 8(%ebp)
    call _RtlUnwind@16
LQvGuardUnwound:
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace qv::delayload {

namespace {

EXCEPTION_REGISTRATION_RECORD* ChainHead() {
    EXCEPTION_REGISTRATION_RECORD* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}

void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

}  // namespace

ExceptionGuard::ExceptionGuard(Filter filter, void* context, Unwound unwound)
    : filter(filter), context(context), unwound(unwound) {
    static_assert(std::is_standard_layout<ExceptionGuard>::value, "the record must be the object's address");
    registration.Next = ChainHead();
    registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(reinterpret_cast<void*>(&Handle));
    SetChainHead(&registration);
}

ExceptionGuard::~ExceptionGuard() { SetChainHead(registration.Next); }

DWORD ExceptionGuard::Call(Function function, void* argument) {
    calling = true;
    const DWORD code = QvGuardCall(function, argument, &resumeFrame);
    calling = false;
    return code;
}

EXCEPTION_DISPOSITION __cdecl ExceptionGuard::Handle(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*,
                                                     void*) {
    auto* guard = reinterpret_cast<ExceptionGuard*>(establisherFrame);
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        // An outer handler abandons the call and its owner's frame (our own unwind never
        // reaches this record: it stops below it).
        if (guard->calling) {
            guard->calling = false;
            if (guard->unwound != nullptr) guard->unwound(guard->context);
        }
        return ExceptionContinueSearch;
    }
    if (!guard->calling || !guard->filter(*record, guard->context)) return ExceptionContinueSearch;
    guard->calling = false;
    const DWORD code = record->ExceptionCode;
    // Inner records see the unwind and leave the chain; ours is the head afterwards.
    QvGuardUnwind(establisherFrame, record);
    QvGuardResume(guard->resumeFrame, code);
}

}  // namespace qv::delayload
