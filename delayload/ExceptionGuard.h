#pragma once
// A structured-exception guard for a compiler without __try/__except: an exception-registration
// record of its own on the thread's chain (FS:[0]). For an exception that its filter accepts, the
// handler unwinds the frames below the guard (their handlers see the unwind) and resumes after
// the guarded call with the stack and frame pointers restored; any other exception goes on to
// the next record.
//
// Use it only as a local variable: the platform walks only records on the thread's own stack,
// in stack order. The constructor links the record and the destructor unlinks it, so it leaves
// the chain on every way out; an outer handler that unwinds past it unlinks it as well.
// Frames abandoned by a structured-exception unwind do not run their C++ destructors: code between
// the guard and a raise point must not own resources at the time it raises, and an owner of the
// guard that holds one across the call releases it in the `unwound` callback, which runs when an
// outer handler unwinds past the guard during the call (the owner's own frame is abandoned too).

#include <windows.h>

#include <cstddef>

namespace qv::delayload {

class ExceptionGuard {
public:
    // Called during dispatch, before anything is unwound: copy out what is needed, the record and
    // what its parameters point at are gone once the call resumes. True accepts the exception.
    using Filter = bool (*)(const EXCEPTION_RECORD& record, void* context);
    // A function without arguments, of either calling convention, may be passed too: the
    // argument word it ignores is removed with the stack pointer restored from the frame.
    using Function = void (*)(void* argument);
    using Unwound = void (*)(void* context);

    ExceptionGuard(Filter filter, void* context, Unwound unwound = nullptr);
    ~ExceptionGuard();
    ExceptionGuard(const ExceptionGuard&) = delete;
    ExceptionGuard& operator=(const ExceptionGuard&) = delete;
    static void* operator new(std::size_t) = delete;
    static void* operator new[](std::size_t) = delete;

    // 0 after a normal return of function(argument); else the code of the accepted exception.
    [[nodiscard]] DWORD Call(Function function, void* argument);

private:
    static EXCEPTION_DISPOSITION __cdecl Handle(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT* context,
                                                void* dispatcherContext);

    // First member: the handler receives its address as the establisher frame.
    EXCEPTION_REGISTRATION_RECORD registration;
    Filter filter;
    void* context;
    Unwound unwound;
    void* resumeFrame = nullptr;  // frame pointer of the guarded call, set while it runs
    bool calling = false;
};

}  // namespace qv::delayload
