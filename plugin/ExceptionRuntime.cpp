#include "plugin/ExceptionRuntime.h"

#include <pthread.h>
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <exception>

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

// Room for a thread's records: the thread runtime's (a few hundred bytes) and the exception state.
constexpr std::size_t kThreadRecordsRoom = 2048;

}  // namespace

void PrepareExceptionRuntime() {
    InitializeEmergencyPoolLock();
    PrepareThreadForExceptions();
}

// A thread's first throw makes its exception state (a block of the runtime's thread-local
// storage) and, for a thread the thread runtime did not start, its thread record. Made at that
// throw under exhausted memory, the runtime ends the process (the record's absence is a null
// pointer it follows; a failed thread-local block is an abort). Made here, at the thread's start,
// they are there for every later throw. Without memory to spare nothing is made: the thread
// record is asked for first because its failure is an answer, not an end.
void PrepareThreadForExceptions() {
    void* room = std::malloc(kThreadRecordsRoom);
    if (room == nullptr) return;
    std::free(room);
    if (pthread_self() == 0) return;
    // Declared pure: a result nobody reads would let the compiler drop the call.
    volatile int uncaught = std::uncaught_exceptions();
    static_cast<void>(uncaught);
}

}  // namespace kiv2::um
