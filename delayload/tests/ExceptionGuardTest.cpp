/*
 * Exercises ExceptionGuard by raising exceptions inside its Call and checking what the call
 * returns, what the filter saw and which record heads the thread's exception chain. The chain head
 * is read straight from fs:0, so the tests depend on 32-bit x86 structured exception handling.
 * Most tests save the head, let a guard live in an inner scope and compare the head afterwards,
 * which shows that the guard linked and unlinked itself in order. Accepting serves as both the
 * filter's setting and its log, and AcceptOne is the filter the guards here use.
 */
#include "delayload/ExceptionGuard.h"

#include "delayload/DelayLoadRecords.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qv::delayload;

namespace {

// No inner filter in these tests is set to this code, so it must travel past the inner guard to an
// outer one.
constexpr DWORD kForeignCode = 0xE0515601;

// On 32-bit Windows the first field of the thread block, at fs:0, points to the newest exception
// registration record. The memory clobber keeps the compiler from moving memory accesses across
// the read.
void* ChainHead() {
    void* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}

// Makes the given record the newest one. Its Next field must already be filled in, because an
// exception may walk the chain from here at once.
void SetChainHead(void* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

struct Accepting {
    DWORD code;  // the one code this filter takes
    int consulted = 0;
    DWORD lastSeen = 0;
    ULONG_PTR firstParameter = 0;
};

// Writes its log before deciding, so an exception that is declined is counted as well as one that
// is taken.
bool AcceptOne(const EXCEPTION_RECORD& record, void* context) {
    auto& filter = *static_cast<Accepting*>(context);
    ++filter.consulted;
    filter.lastSeen = record.ExceptionCode;
    // ExceptionInformation holds meaningful values only up to NumberParameters; a record without
    // parameters is logged as 0.
    filter.firstParameter = record.NumberParameters >= 1 ? record.ExceptionInformation[0] : 0;
    return record.ExceptionCode == filter.code;
}

// Flags of 0 make the exception continuable, and the single parameter is passed as a one-element
// array made of the local copy.
void Raise(DWORD code, ULONG_PTR parameter = 0) { RaiseException(code, 0, 1, &parameter); }

void RaiseArgument(void* argument) { Raise(*static_cast<DWORD*>(argument)); }

// A raw record below the guard that only watches: the resumption must unwind it.
struct Watch {
    int dispatched = 0;
    int unwound = 0;
};
// The registration must stay the first member: the system hands the handler the address of the
// registration, and WatchHandler casts that address to WatchRecord.
struct WatchRecord {
    EXCEPTION_REGISTRATION_RECORD registration;
    Watch* watch;
};

// The system calls a handler once while searching for a taker and again, with the unwinding flag
// set, when a handler further out has taken the exception. Continuing the search both times leaves
// the outcome to the guard.
EXCEPTION_DISPOSITION __cdecl WatchHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    Watch& watch = *static_cast<WatchRecord*>(frame)->watch;
    if (record->ExceptionFlags & EXCEPTION_UNWINDING)
        ++watch.unwound;
    else
        ++watch.dispatched;
    return ExceptionContinueSearch;
}

struct WatchedRaise {
    Watch* watch;
    DWORD code;
};

// Links a hand-made record on its own stack frame, between the guard and the raise, as a callee
// with its own handler would.
void RaiseBehindWatch(void* argument) {
    auto& job = *static_cast<WatchedRaise*>(argument);
    WatchRecord record{};
    record.watch = job.watch;
    record.registration.Next = static_cast<EXCEPTION_REGISTRATION_RECORD*>(ChainHead());
    record.registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(reinterpret_cast<void*>(&WatchHandler));
    // Linking comes after Next and Handler are set; a half-filled record at the head would break
    // dispatching.
    SetChainHead(&record.registration);
    Raise(job.code);
    SetChainHead(record.registration.Next);  // only if the exception was resumed here
}

TEST(ExceptionGuard, NormalReturnPassesTheArgumentAndKeepsTheChain) {
    void* const before = ChainHead();
    struct Job {
        int value = 0;
        void* headDuringCall = nullptr;
    } job;
    {
        // The filter and guard live in this scope so that the guard's destructor has run before
        // the chain is compared at the end.
        Accepting filter{kDelayLoadModuleNotFound};
        ExceptionGuard guard(&AcceptOne, &filter);
        const DWORD result = guard.Call(
            [](void* argument) {
                auto& j = *static_cast<Job*>(argument);
                j.value = 42;
                j.headDuringCall = ChainHead();
            },
            &job);
        EXPECT_EQ(0u, result);
        // The comparison also fixes the layout: the guard's registration record has to sit at the
        // very start of the object.
        EXPECT_EQ(static_cast<void*>(&guard), job.headDuringCall) << "the guard's record heads the chain";
        EXPECT_EQ(0, filter.consulted);
    }
    EXPECT_EQ(42, job.value);
    EXPECT_EQ(before, ChainHead());
}

TEST(ExceptionGuard, AcceptedCodesResumeAfterTheCallWithLocalsIntact) {
    for (DWORD code : {kDelayLoadModuleNotFound, kDelayLoadProcedureNotFound, kDelayLoadInvalidParameter}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        void* const before = ChainHead();
        // Values live across the call, likely in callee-saved registers at -O2.
        volatile int seed = static_cast<int>(code & 0xff);
        // Reading the volatile seed keeps these four values from being folded into constants. A
        // seed of 2 would give 6, 13, 88 and 4. They are computed again after the resumption, so a
        // register restored wrongly shows up as a difference.
        const int a = seed * 3, b = seed + 11, c = seed ^ 0x5a, d = seed * seed;
        {
            Accepting filter{code};
            ExceptionGuard guard(&AcceptOne, &filter);
            DWORD raised = code;
            // The accepted code itself is the result, which is how a caller tells a resumption
            // from the 0 of a normal return.
            EXPECT_EQ(code, guard.Call(&RaiseArgument, &raised));
            EXPECT_EQ(1, filter.consulted);
            // The guard is usable again after a resumption.
            EXPECT_EQ(0u, guard.Call([](void*) {}, nullptr));
            // A resumption does not unlink the guard; it stays at the head of the chain until its
            // destructor runs.
            EXPECT_EQ(static_cast<void*>(&guard), ChainHead());
        }
        EXPECT_EQ(seed * 3, a);
        EXPECT_EQ(seed + 11, b);
        EXPECT_EQ(seed ^ 0x5a, c);
        EXPECT_EQ(seed * seed, d);
        EXPECT_EQ(before, ChainHead());
    }
}

TEST(ExceptionGuard, ResumptionUnwindsTheRecordsBelowTheGuard) {
    void* const before = ChainHead();
    Watch watch;
    {
        Accepting filter{kDelayLoadModuleNotFound};
        ExceptionGuard guard(&AcceptOne, &filter);
        WatchedRaise job{&watch, kDelayLoadModuleNotFound};
        // RaiseBehindWatch never reaches the line that removes its record, so the guard's
        // unwinding has to take it off the chain.
        EXPECT_EQ(kDelayLoadModuleNotFound, guard.Call(&RaiseBehindWatch, &job));
        EXPECT_EQ(static_cast<void*>(&guard), ChainHead()) << "the inner record left the chain";
    }
    // One raise gives one search visit and one unwinding visit. An unwound count of 0 would mean
    // the guard jumped back without telling the records below it.
    EXPECT_EQ(1, watch.dispatched);
    EXPECT_EQ(1, watch.unwound);
    EXPECT_EQ(before, ChainHead());
}

struct NestedJob {
    Accepting inner{kDelayLoadModuleNotFound};
    DWORD innerRaise = 0;
    // A value no test raises; it survives only if the inner Call never returns to store its
    // result.
    DWORD innerResult = 0xffffffff;
    bool raiseAfterInner = false;  // raise the foreign code while the inner guard is linked but idle
    void* headAfterInner = nullptr;
};

// Runs as the outer guard's function. The inner guard's filter lives in the job, so its log can
// still be read after this frame has been abandoned.
void RunInnerGuard(void* argument) {
    auto& job = *static_cast<NestedJob*>(argument);
    {
        ExceptionGuard inner(&AcceptOne, &job.inner);
        DWORD code = job.innerRaise;
        job.innerResult = inner.Call(&RaiseArgument, &code);
        // Here the inner guard is still linked, but its Call has already returned.
        if (job.raiseAfterInner) Raise(kForeignCode);
    }
    // Read after the inner guard's destructor, and not reached at all when the outer guard takes
    // an exception.
    job.headAfterInner = ChainHead();
}

TEST(ExceptionGuard, NestedGuardsEachTakeTheirOwnCodes) {
    void* const before = ChainHead();

    // The inner guard takes its code; the outer one sees a normal return.
    {
        NestedJob job;
        job.innerRaise = kDelayLoadModuleNotFound;
        Accepting outerFilter{kForeignCode};
        ExceptionGuard outer(&AcceptOne, &outerFilter);
        EXPECT_EQ(0u, outer.Call(&RunInnerGuard, &job));
        EXPECT_EQ(kDelayLoadModuleNotFound, job.innerResult);
        EXPECT_EQ(static_cast<void*>(&outer), job.headAfterInner);
        EXPECT_EQ(0, outerFilter.consulted);
    }
    EXPECT_EQ(before, ChainHead());

    // A code foreign to the inner guard passes it (consulted, declined) and reaches the outer one.
    {
        NestedJob job;
        job.innerRaise = kForeignCode;
        Accepting outerFilter{kForeignCode};
        ExceptionGuard outer(&AcceptOne, &outerFilter);
        // The inner filter is asked first and declines, then the outer one accepts, and its Call
        // returns the code while RunInnerGuard is cut off.
        EXPECT_EQ(kForeignCode, outer.Call(&RunInnerGuard, &job));
        EXPECT_EQ(1, job.inner.consulted);
        EXPECT_EQ(kForeignCode, job.inner.lastSeen);
        EXPECT_EQ(0xffffffffu, job.innerResult) << "the inner call never returned";
        EXPECT_EQ(static_cast<void*>(&outer), ChainHead());
    }
    EXPECT_EQ(before, ChainHead());

    // An exception while the inner guard is linked but not calling is not its business.
    {
        NestedJob job;
        job.innerRaise = kDelayLoadModuleNotFound;
        job.raiseAfterInner = true;
        Accepting outerFilter{kForeignCode};
        ExceptionGuard outer(&AcceptOne, &outerFilter);
        EXPECT_EQ(kForeignCode, outer.Call(&RunInnerGuard, &job));
        EXPECT_EQ(kDelayLoadModuleNotFound, job.innerResult);
        // The count of 1 comes from the first raise. The second one passed the idle inner guard
        // without its filter being asked.
        EXPECT_EQ(1, job.inner.consulted);
    }
    EXPECT_EQ(before, ChainHead());
}

// Each case raises inside an inner guard that declines the code, within an outer guard that
// accepts it. Real processor faults have to take the same route as RaiseException.
TEST(ExceptionGuard, ForeignAndHardwareExceptionsPassToAnOuterHandler) {
    struct Case {
        DWORD outerCode;
        ExceptionGuard::Function raise;
    };
    const Case cases[] = {
        {kForeignCode, [](void*) { Raise(kForeignCode); }},
        {EXCEPTION_ACCESS_VIOLATION,
         [](void*) {
             // The outer volatile hides from the compiler that the pointer is null, and the inner
             // one keeps the store from being dropped.
             volatile int* volatile nowhere = nullptr;
             *nowhere = 1;
         }},
        {EXCEPTION_INT_DIVIDE_BY_ZERO,
         [](void*) {
             // Both volatile: the compiler would turn 1 / x into compares without a division.
             volatile int one = 1, zero = 0;
             volatile int value = one / zero;
             (void)value;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.outerCode);
        void* const before = ChainHead();
        Accepting outerFilter{c.outerCode};
        {
            ExceptionGuard outer(&AcceptOne, &outerFilter);
            struct Inner {
                ExceptionGuard::Function raise;
                Accepting filter{kDelayLoadModuleNotFound};
            } inner{c.raise};
            // The inner guard is abandoned in the middle of its call, and the outer result is the
            // code of the case.
            EXPECT_EQ(c.outerCode, outer.Call(
                                       [](void* argument) {
                                           auto& job = *static_cast<Inner*>(argument);
                                           ExceptionGuard guard(&AcceptOne, &job.filter);
                                           // The outer guard takes it: this call never returns.
                                           static_cast<void>(guard.Call(job.raise, nullptr));
                                       },
                                       &inner));
            EXPECT_EQ(1, inner.filter.consulted);
            EXPECT_EQ(c.outerCode, inner.filter.lastSeen);
        }
        // The outer filter is declared outside the scope, so its count can be read once both
        // guards are gone.
        EXPECT_EQ(1, outerFilter.consulted);
        EXPECT_EQ(before, ChainHead());
    }
}

TEST(ExceptionGuard, UnwoundCallbackRunsOnlyWhenAnOuterHandlerAbandonsTheCall) {
    struct Owner {
        Accepting filter{kDelayLoadModuleNotFound};
        int unwound = 0;
        DWORD raise = 0;
        DWORD result = 0xffffffff;
    };
    // Captures nothing, so it converts to the plain function pointer that Call takes; its data
    // arrives through the argument.
    auto run = [](void* argument) {
        auto& owner = *static_cast<Owner*>(argument);
        // Filter and unwound callback receive the same context pointer, here the whole Owner.
        ExceptionGuard guard(&AcceptOne, &owner, [](void* context) { ++static_cast<Owner*>(context)->unwound; });
        owner.result = guard.Call(
            owner.raise ? &RaiseArgument : [](void*) {}, &owner.raise);
    };
    // AcceptOne reads the Accepting at the start of Owner.
    static_assert(offsetof(Owner, filter) == 0, "filter first");

    const DWORD raises[] = {0, kDelayLoadModuleNotFound, kForeignCode};
    for (DWORD raise : raises) {
        SCOPED_TRACE(testing::Message() << std::hex << raise);
        void* const before = ChainHead();
        Owner owner;
        owner.raise = raise;
        Accepting outerFilter{kForeignCode};
        {
            ExceptionGuard outer(&AcceptOne, &outerFilter);
            // For 0 and for the inner guard's own code the outer call returns 0 and unwound stays
            // 0, with the raised value in owner.result. For the foreign code the outer call
            // returns that code, unwound becomes 1 and owner.result keeps 0xffffffff.
            EXPECT_EQ(raise == kForeignCode ? kForeignCode : 0u, outer.Call(run, &owner));
        }
        EXPECT_EQ(raise == kForeignCode ? 1 : 0, owner.unwound);
        EXPECT_EQ(raise == kForeignCode ? 0xffffffffu : raise, owner.result);
        EXPECT_EQ(before, ChainHead());
    }
}

// The guard's filter does not accept a C++ exception, so the throw passes through Call and the
// guard is unlinked on the way to the catch block.
TEST(ExceptionGuard, CxxExceptionUnwindsThroughTheGuardAndUnlinksIt) {
    void* const before = ChainHead();
    Accepting filter{kDelayLoadModuleNotFound};
    bool caught = false;
    try {
        ExceptionGuard guard(&AcceptOne, &filter);
        // The C++ exception leaves the call: there is no answer to read.
        static_cast<void>(guard.Call([](void*) { throw std::runtime_error("through"); }, nullptr));
    } catch (const std::runtime_error& e) {
        caught = std::string(e.what()) == "through";
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(before, ChainHead());
}

TEST(ExceptionGuard, FilterSeesTheRaisersParameterBeforeUnwinding) {
    Accepting filter{kDelayLoadProcedureNotFound};
    ExceptionGuard guard(&AcceptOne, &filter);
    // Static, so the lambda can name it without a capture and still convert to a function pointer.
    static int marker;
    EXPECT_EQ(
        kDelayLoadProcedureNotFound,
        guard.Call([](void*) { Raise(kDelayLoadProcedureNotFound, reinterpret_cast<ULONG_PTR>(&marker)); }, nullptr));
    // The filter saw the raiser's own pointer, so a caller can pass data to it by address while
    // the raising frame still exists.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(&marker), filter.firstParameter);
}

}  // namespace
