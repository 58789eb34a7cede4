#include "plugin/ExceptionRuntime.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cxxabi.h>

// The module's import entry of malloc, through which the statically linked C++ runtime allocates.
extern "C" void* (*ModuleMallocEntry)(std::size_t) __asm__("__imp__malloc");

namespace kiv2::um {
namespace {

// When malloc cannot hold a thrown object, the runtime takes it from its emergency pool, under a
// lock that the thread runtime sets up on its first use, which allocates. Under memory exhausted
// for good that set-up fails, the failure is thrown, the throw needs the pool again and the thread
// recurses until its stack is gone. One throw made while the module loads, whose object the pool
// must hold, sets the lock up while memory is there; from then on the pool works without
// allocating, as it is meant to.
void* (*g_malloc)(std::size_t) = nullptr;
bool g_failed = false;

// Fails the first allocation (the thrown object's), then is plain malloc again.
void* FailFirstAllocation(std::size_t size) {
    if (!g_failed) {
        g_failed = true;
        return nullptr;
    }
    return g_malloc(size);
}

struct PoolProbe {};

void InitializeEmergencyPoolLock() {
    DWORD protection = 0;
    if (!VirtualProtect(&ModuleMallocEntry, sizeof ModuleMallocEntry, PAGE_READWRITE, &protection)) return;
    g_malloc = ModuleMallocEntry;
    ModuleMallocEntry = FailFirstAllocation;
    try {
        throw PoolProbe{};
    } catch (const PoolProbe&) {}
    ModuleMallocEntry = g_malloc;
    DWORD ignored = 0;
    VirtualProtect(&ModuleMallocEntry, sizeof ModuleMallocEntry, protection, &ignored);
}

// The runtime guards the initialisation of every function-local static with one lock of the
// process, which it makes on the first such initialisation: a once-only set-up that allocates
// (and writes through the null pointer it gets when that fails) and the lock itself, which
// allocates on its first use (its failure is thrown). One such initialisation while the module
// loads makes both while memory is there.
DWORD InitializeStaticInitializationLock() {
    static const DWORD firstThread = GetCurrentThreadId();
    return firstThread;
}

// A thread's exception state, as the C++ ABI lays it out (the exceptions it has caught and how
// many it is throwing), with room to spare.
struct ThreadExceptionState {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
    void* spare[4];
};

// The runtime keeps this state in thread-local storage that it allocates on a thread's first
// throw, and ends the process when that allocation fails: a thread that first throws when memory
// has run out (a bad_alloc) would end the host. The module keeps the state itself, in a slot of
// the system's thread-local storage, taken from a pool that needs no allocation; beyond the
// pool's threads from the process heap, and beyond that from one block shared by such threads.
constexpr std::size_t kPooledThreads = 128;
ThreadExceptionState g_pool[kPooledThreads];
std::atomic<bool> g_taken[kPooledThreads];
ThreadExceptionState g_lastResort;
std::atomic<DWORD> g_slot{TLS_OUT_OF_INDEXES};

DWORD Slot() {
    DWORD slot = g_slot.load(std::memory_order_acquire);
    if (slot != TLS_OUT_OF_INDEXES) return slot;
    const DWORD made = TlsAlloc();
    if (made == TLS_OUT_OF_INDEXES) return made;
    DWORD none = TLS_OUT_OF_INDEXES;
    if (g_slot.compare_exchange_strong(none, made)) return made;
    TlsFree(made);  // another thread was first
    return none;
}

ThreadExceptionState* TakeState() {
    for (std::size_t i = 0; i < kPooledThreads; ++i) {
        if (!g_taken[i].exchange(true)) {
            std::memset(&g_pool[i], 0, sizeof g_pool[i]);
            return &g_pool[i];
        }
    }
    return static_cast<ThreadExceptionState*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadExceptionState)));
}

void GiveBack(ThreadExceptionState* state) {
    if (state >= g_pool && state < g_pool + kPooledThreads) {
        g_taken[state - g_pool].store(false);
    } else if (state != &g_lastResort) {
        HeapFree(GetProcessHeap(), 0, state);
    }
}

// Leaves the thread's last-error code as it was: the runtime asks for the state while it throws
// and catches, between a failed call and the code that reads its error.
ThreadExceptionState* CurrentState() {
    const DWORD error = GetLastError();
    const DWORD slot = Slot();
    auto* state = slot != TLS_OUT_OF_INDEXES ? static_cast<ThreadExceptionState*>(TlsGetValue(slot)) : &g_lastResort;
    if (state == nullptr) {
        state = TakeState();
        if (state == nullptr || !TlsSetValue(slot, state)) {
            if (state != nullptr) GiveBack(state);
            state = &g_lastResort;
        }
    }
    SetLastError(error);
    return state;
}

}  // namespace

void PrepareExceptionRuntime() {
    volatile DWORD initialized = InitializeStaticInitializationLock();
    static_cast<void>(initialized);
    Slot();
    InitializeEmergencyPoolLock();
}

void ReleaseThreadExceptionState() {
    const DWORD slot = g_slot.load(std::memory_order_acquire);
    if (slot == TLS_OUT_OF_INDEXES) return;
    auto* state = static_cast<ThreadExceptionState*>(TlsGetValue(slot));
    if (state == nullptr) return;
    TlsSetValue(slot, nullptr);
    GiveBack(state);
}

}  // namespace kiv2::um

// The runtime's entries to a thread's exception state, defined here in place of its own.
namespace __cxxabiv1 {

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept {
    return reinterpret_cast<__cxa_eh_globals*>(kiv2::um::CurrentState());
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept {
    return reinterpret_cast<__cxa_eh_globals*>(kiv2::um::CurrentState());
}

}  // namespace __cxxabiv1
