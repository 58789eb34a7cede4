/*
 * Redirects the imports of one loaded module, so that its calls to system and runtime functions
 * can be counted, made to fail or sent to a replacement. The constructor collects the module's
 * import entries; Fail and Replace write new addresses into them. A covered function gets a
 * wrapper, which asks FailsNow and then either returns a failure result or calls on through its
 * state's forward pointer. A wrapper is a plain function without an object, so its state is global
 * and one ImportFaults at a time may be live. The destructor puts the original addresses back.
 */
#include "tests/support/ImportFaults.h"

#include <process.h>
#include <sddl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace testing_support {
namespace {

// How a failed call reports its failure, besides its result.
enum class Report {
    LastError,    // SetLastError with the plan's code
    ReturnsCode,  // the result is the plan's code (the registry calls)
    Errno,        // errno = ENOMEM (the allocations, thread creation)
    NeverFails,   // counted only (functions without a failure result)
};

constexpr std::uintptr_t kZero = 0;
constexpr std::uintptr_t kAllOnes = ~std::uintptr_t{0};  // INVALID_HANDLE_VALUE, WAIT_FAILED, ...

// The process-wide state of one wrapper. Constant-initialised: usable from the first call on,
// and still valid while the process ends.
struct WrapperState {
    const char* dll;
    const char* function;
    Report report;
    std::uintptr_t failure;  // the result of a failed call, as bits (unless ReturnsCode)
    // Counts the calls of all threads, failed ones included, whatever thread the plan names.
    std::atomic<unsigned long> calls{0};
    std::atomic<unsigned long> planCalls{0};  // the calls of the plan's thread (all, without one)
    // The thread whose calls the plan covers; 0 stands for any thread.
    std::atomic<DWORD> thread{0};
    std::atomic<unsigned long> failed{0};
    // The plan's switch and its first failing call, numbered from 1; 0 means that no call fails.
    std::atomic<unsigned long> first{0};
    // The last failing call, itself included: first 2 and last 3 fail two calls.
    std::atomic<unsigned long> last{0};
    // For a ReturnsCode function this is also the result of the failed call, not just the error
    // left behind.
    std::atomic<DWORD> error{ERROR_GEN_FAILURE};
    std::atomic<void*> forward{nullptr};  // the original, or the caller's replacement
    std::atomic<void*> original{nullptr};
    // Set once the wrapper stands in the import entries and its counters are zeroed; the counters
    // are reported only while it is set.
    std::atomic<bool> installed{false};

    constexpr WrapperState(const char* dll, const char* function, Report report, std::uintptr_t failure)
        : dll(dll), function(function), report(report), failure(failure) {}
};

// The failed calls, kept without allocating: a wrapper may stand in for malloc itself.
struct FailureRecord {
    const WrapperState* state;
    // The number within planCalls, so with a plan for one thread it counts that thread's calls
    // alone.
    unsigned long call;
    DWORD error;
    DWORD threadId;
    void* caller;
    // Written last. A reader skips a record whose flag is not set yet, because its other fields
    // may be half written.
    std::atomic<bool> complete;
};
// Failures beyond this number still happen and are still counted, but leave no record.
constexpr unsigned long kKeptFailures = 4096;
FailureRecord g_failures[kKeptFailures];
std::atomic<unsigned long> g_failureCount{0};

// The object that owns the wrapper states and the failure records; null while there is none.
std::atomic<ImportFaults*> g_live{nullptr};

// Keeps one failed call. The fetch_add gives each failing thread an index of its own, so threads
// write to different records without a lock. The count goes on rising past kKeptFailures, which is
// why readers must bound their loops by both numbers.
void RecordFailure(const WrapperState& state, unsigned long call, DWORD error, void* caller) {
    const unsigned long index = g_failureCount.fetch_add(1);
    if (index >= kKeptFailures) return;
    FailureRecord& record = g_failures[index];
    record.state = &state;
    record.call = call;
    record.error = error;
    record.threadId = GetCurrentThreadId();
    record.caller = caller;
    record.complete.store(true, std::memory_order_release);
}

// Counts the call and says whether it fails; a failing call leaves its error where the function
// would. Calls nothing that a wrapper may stand for.
bool FailsNow(WrapperState& state, void* caller) {
    state.calls.fetch_add(1);
    const DWORD only = state.thread.load();
    // Calls from other threads end here: they are in the total but do not advance planCalls, so
    // the numbering of the plan does not depend on what other threads do.
    if (only != 0 && only != GetCurrentThreadId()) return false;
    const unsigned long call = state.planCalls.fetch_add(1) + 1;
    const unsigned long first = state.first.load();
    // With first 2 and last 3, call 1 passes, 2 and 3 fail, and 4 passes again. First is read
    // before last and error, which matches the order in which Fail writes them.
    if (state.report == Report::NeverFails || first == 0 || call < first || call > state.last.load()) return false;
    state.failed.fetch_add(1);
    const DWORD error = state.error.load();
    RecordFailure(state, call, error, caller);
    // Done after the record is written, so that the caller finds the planned error and not one
    // left by a step in between.
    if (state.report == Report::LastError) SetLastError(error);
    if (state.report == Report::Errno) errno = ENOMEM;
    return true;
}

// Turns the failure bits into the import's result type. A ReturnsCode function answers the planned
// error itself; the others answer their fixed value. The same kAllOnes becomes
// INVALID_HANDLE_VALUE as a HANDLE and 0xFFFFFFFF as a DWORD.
template <typename Result>
Result FailureResult(const WrapperState& state) {
    const std::uintptr_t bits = state.report == Report::ReturnsCode ? state.error.load() : state.failure;
    if constexpr (std::is_pointer_v<Result>) {
        return reinterpret_cast<Result>(bits);
    } else {
        return static_cast<Result>(bits);
    }
}

// The wrapper of one import: its own calling convention and signature, taken from the import's
// declaration. cdecl is the compiler's default, so the runtime's functions match the plain form.
template <typename Function, WrapperState& State>
struct Wrapper;

// For __stdcall imports. There the called function removes the arguments from the stack, so the
// wrapper must have the import's exact convention and parameters or the caller's stack would be
// off after the call. The state is a template argument, which ties each instance to its own
// counters without an extra parameter.
template <typename Result, typename... Arguments, WrapperState& State>
struct Wrapper<Result(__stdcall*)(Arguments...), State> {
    static Result __stdcall Call(Arguments... arguments) {
        using Target = Result(__stdcall*)(Arguments...);
        if constexpr (!std::is_void_v<Result>) {
            // The return address is taken here and not in FailsNow, because in this frame it
            // points into the code that called the import.
            if (FailsNow(State, __builtin_return_address(0))) return FailureResult<Result>(State);
        } else {
            // A function returning void has no result to fail with, so the answer is ignored and
            // the call is merely counted.
            FailsNow(State, __builtin_return_address(0));
        }
        // Loaded at each call, so a replacement set while the wrapper is installed takes effect
        // from the next call on.
        return reinterpret_cast<Target>(State.forward.load())(arguments...);
    }
};

// The same steps for the cdecl functions, where the caller removes the arguments from the stack.
template <typename Result, typename... Arguments, WrapperState& State>
struct Wrapper<Result (*)(Arguments...), State> {
    static Result Call(Arguments... arguments) {
        using Target = Result (*)(Arguments...);
        if constexpr (!std::is_void_v<Result>) {
            if (FailsNow(State, __builtin_return_address(0))) return FailureResult<Result>(State);
        } else {
            FailsNow(State, __builtin_return_address(0));
        }
        return reinterpret_cast<Target>(State.forward.load())(arguments...);
    }
};

// Every covered import: library, function, how a failure is reported, the failure result.
#define QV_COVERED_IMPORTS(X)                                                                                          \
    /* files and folders */                                                                                            \
    X("KERNEL32.dll", CreateFileW, LastError, kAllOnes)                                                                \
    X("KERNEL32.dll", CreateDirectoryW, LastError, kZero)                                                              \
    X("KERNEL32.dll", RemoveDirectoryW, LastError, kZero)                                                              \
    X("KERNEL32.dll", DeleteFileW, LastError, kZero)                                                                   \
    X("KERNEL32.dll", MoveFileExW, LastError, kZero)                                                                   \
    X("KERNEL32.dll", GetFileAttributesW, LastError, kAllOnes)                                                         \
    X("KERNEL32.dll", GetFileAttributesExW, LastError, kZero)                                                          \
    X("KERNEL32.dll", FindFirstFileW, LastError, kAllOnes)                                                             \
    X("KERNEL32.dll", FindClose, LastError, kZero)                                                                     \
    X("KERNEL32.dll", ReadFile, LastError, kZero)                                                                      \
    X("KERNEL32.dll", WriteFile, LastError, kZero)                                                                     \
    X("KERNEL32.dll", SetFilePointerEx, LastError, kZero)                                                              \
    X("KERNEL32.dll", SetFilePointer, LastError, kAllOnes)                                                             \
    X("KERNEL32.dll", GetFileSizeEx, LastError, kZero)                                                                 \
    X("KERNEL32.dll", GetFileInformationByHandle, LastError, kZero)                                                    \
    X("KERNEL32.dll", GetFileInformationByHandleEx, LastError, kZero)                                                  \
    X("KERNEL32.dll", FlushFileBuffers, LastError, kZero)                                                              \
    X("KERNEL32.dll", CloseHandle, LastError, kZero)                                                                   \
    X("KERNEL32.dll", DuplicateHandle, LastError, kZero)                                                               \
    X("KERNEL32.dll", GetHandleInformation, LastError, kZero)                                                          \
    /* mappings */                                                                                                     \
    X("KERNEL32.dll", CreateFileMappingW, LastError, kZero)                                                            \
    X("KERNEL32.dll", OpenFileMappingW, LastError, kZero)                                                              \
    X("KERNEL32.dll", MapViewOfFile, LastError, kZero)                                                                 \
    X("KERNEL32.dll", UnmapViewOfFile, LastError, kZero)                                                               \
    /* mutexes, events, semaphores, waits */                                                                           \
    X("KERNEL32.dll", CreateMutexW, LastError, kZero)                                                                  \
    X("KERNEL32.dll", OpenMutexW, LastError, kZero)                                                                    \
    X("KERNEL32.dll", ReleaseMutex, LastError, kZero)                                                                  \
    X("KERNEL32.dll", CreateEventA, LastError, kZero)                                                                  \
    X("KERNEL32.dll", CreateEventW, LastError, kZero)                                                                  \
    X("KERNEL32.dll", SetEvent, LastError, kZero)                                                                      \
    X("KERNEL32.dll", ResetEvent, LastError, kZero)                                                                    \
    X("KERNEL32.dll", CreateSemaphoreA, LastError, kZero)                                                              \
    X("KERNEL32.dll", CreateSemaphoreW, LastError, kZero)                                                              \
    X("KERNEL32.dll", ReleaseSemaphore, LastError, kZero)                                                              \
    X("KERNEL32.dll", WaitForSingleObject, LastError, kAllOnes)                                                        \
    X("KERNEL32.dll", WaitForMultipleObjects, LastError, kAllOnes)                                                     \
    /* libraries and modules */                                                                                        \
    X("KERNEL32.dll", LoadLibraryA, LastError, kZero)                                                                  \
    X("KERNEL32.dll", LoadLibraryW, LastError, kZero)                                                                  \
    X("KERNEL32.dll", LoadLibraryExW, LastError, kZero)                                                                \
    X("KERNEL32.dll", FreeLibrary, LastError, kZero)                                                                   \
    X("KERNEL32.dll", GetProcAddress, LastError, kZero)                                                                \
    X("KERNEL32.dll", GetModuleHandleA, LastError, kZero)                                                              \
    X("KERNEL32.dll", GetModuleHandleW, LastError, kZero)                                                              \
    X("KERNEL32.dll", GetModuleHandleExW, LastError, kZero)                                                            \
    X("KERNEL32.dll", GetModuleFileNameW, LastError, kZero)                                                            \
    X("KERNEL32.dll", GetSystemDirectoryW, LastError, kZero)                                                           \
    /* process, session, time zone, text, environment */                                                               \
    X("KERNEL32.dll", OpenProcess, LastError, kZero)                                                                   \
    X("KERNEL32.dll", ProcessIdToSessionId, LastError, kZero)                                                          \
    X("KERNEL32.dll", GetTimeZoneInformation, LastError, kAllOnes)                                                     \
    X("KERNEL32.dll", MultiByteToWideChar, LastError, kZero)                                                           \
    X("KERNEL32.dll", WideCharToMultiByte, LastError, kZero)                                                           \
    X("KERNEL32.dll", ExpandEnvironmentStringsW, LastError, kZero)                                                     \
    X("KERNEL32.dll", FormatMessageA, LastError, kZero)                                                                \
    /* threads and their slots, memory protection */                                                                   \
    X("KERNEL32.dll", CreateThread, LastError, kZero)                                                                  \
    X("KERNEL32.dll", TlsAlloc, LastError, kAllOnes)                                                                   \
    X("KERNEL32.dll", TlsSetValue, LastError, kZero)                                                                   \
    X("KERNEL32.dll", VirtualProtect, LastError, kZero)                                                                \
    /* registry */                                                                                                     \
    X("ADVAPI32.dll", RegOpenKeyExW, ReturnsCode, kZero)                                                               \
    X("ADVAPI32.dll", RegCreateKeyExW, ReturnsCode, kZero)                                                             \
    X("ADVAPI32.dll", RegQueryValueExW, ReturnsCode, kZero)                                                            \
    X("ADVAPI32.dll", RegGetValueW, ReturnsCode, kZero)                                                                \
    X("ADVAPI32.dll", RegSetValueExW, ReturnsCode, kZero)                                                              \
    X("ADVAPI32.dll", RegDeleteKeyW, ReturnsCode, kZero)                                                               \
    X("ADVAPI32.dll", RegDeleteValueW, ReturnsCode, kZero)                                                             \
    X("ADVAPI32.dll", RegEnumKeyExW, ReturnsCode, kZero)                                                               \
    X("ADVAPI32.dll", RegEnumValueW, ReturnsCode, kZero)                                                               \
    X("ADVAPI32.dll", RegQueryInfoKeyW, ReturnsCode, kZero)                                                            \
    X("ADVAPI32.dll", RegCloseKey, ReturnsCode, kZero)                                                                 \
    /* tokens, SIDs, security descriptors */                                                                           \
    X("ADVAPI32.dll", OpenProcessToken, LastError, kZero)                                                              \
    X("ADVAPI32.dll", GetTokenInformation, LastError, kZero)                                                           \
    X("ADVAPI32.dll", CheckTokenMembership, LastError, kZero)                                                          \
    X("ADVAPI32.dll", AllocateAndInitializeSid, LastError, kZero)                                                      \
    X("ADVAPI32.dll", IsValidSid, LastError, kZero)                                                                    \
    X("ADVAPI32.dll", ConvertSidToStringSidW, LastError, kZero)                                                        \
    X("ADVAPI32.dll", ConvertStringSecurityDescriptorToSecurityDescriptorA, LastError, kZero)                          \
    X("ADVAPI32.dll", ConvertStringSecurityDescriptorToSecurityDescriptorW, LastError, kZero)                          \
    /* the C runtime's allocations and threads */                                                                      \
    X("msvcrt.dll", malloc, Errno, kZero)                                                                              \
    X("msvcrt.dll", calloc, Errno, kZero)                                                                              \
    X("msvcrt.dll", realloc, Errno, kZero)                                                                             \
    X("msvcrt.dll", _strdup, Errno, kZero)                                                                             \
    X("msvcrt.dll", _wcsdup, Errno, kZero)                                                                             \
    X("msvcrt.dll", _beginthreadex, Errno, kZero)                                                                      \
    X("msvcrt.dll", free, NeverFails, kZero)

// Defines one state for a line of the list; for CreateFileW it is g_state_CreateFileW, with the
// function's name as text. The table below relies on the same naming to pair a state with its
// wrapper.
#define QV_WRAPPER_STATE(dll, function, report, failure)                                                               \
    WrapperState g_state_##function{dll, #function, Report::report, failure};
QV_COVERED_IMPORTS(QV_WRAPPER_STATE)
#undef QV_WRAPPER_STATE

struct TableEntry {
    WrapperState* state;
    void* wrapper;
};

// The runtime's functions are declared __cdecl, which the compiler drops from their type when it
// becomes a template argument: cdecl is its default, so the wrapper's type is the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define QV_TABLE_ENTRY(dll, function, report, failure)                                                                 \
    {&g_state_##function, reinterpret_cast<void*>(&Wrapper<decltype(&::function), g_state_##function>::Call)},
// Built from the same list as the states, so a function added there gets its state, wrapper and
// table entry together. Taking the address of Call is what instantiates each wrapper.
const TableEntry kTable[] = {QV_COVERED_IMPORTS(QV_TABLE_ENTRY)};
#undef QV_TABLE_ENTRY
#pragma GCC diagnostic pop

// Looks up a covered function, or gives null. Library names are compared without case, since
// import tables spell them differently ("KERNEL32.dll", "kernel32.dll"); function names are
// compared exactly, as export names are case-sensitive.
const TableEntry* CoveredEntry(const char* dll, const char* function) {
    for (const TableEntry& entry : kTable) {
        if (_stricmp(entry.state->dll, dll) == 0 && std::strcmp(entry.state->function, function) == 0) return &entry;
    }
    return nullptr;
}

// A module handle is the address at which the image is mapped, so the headers can be read straight
// from it. Gives null when either signature is missing; the module must be loaded, because its
// memory is read without a check.
const IMAGE_NT_HEADERS* NtHeaders(HMODULE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

// Asks which module holds this address, treating the handle as an address and not as a name. The
// reference count is left unchanged, so that the question does not itself keep the module loaded.
// The comparison makes sure that the module found begins exactly at this address.
bool StillLoaded(HMODULE module) {
    HMODULE found = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(module), &found) &&
           found == module;
}

}  // namespace

// Takes the single live place and lists the module's named imports without changing any of them.
// With a null module, a second live object or an image without valid headers, ready keeps its
// earlier value and Fail and Replace refuse to work while it is false.
ImportFaults::ImportFaults(HMODULE module) : module(module) {
    if (module == nullptr) return;
    ImportFaults* none = nullptr;
    // The exchange succeeds only while g_live is null, so two objects created at once cannot both
    // take over the global states.
    if (!g_live.compare_exchange_strong(none, this)) return;
    // The failures of an earlier object are not this one's.
    const unsigned long earlier = g_failureCount.exchange(0);
    // Old flags must be cleared too: otherwise a new failure that has taken its index but not
    // filled its record would show the earlier object's data.
    for (unsigned long i = 0; i < earlier && i < kKeptFailures; ++i) g_failures[i].complete.store(false);
    const IMAGE_NT_HEADERS* nt = NtHeaders(module);
    if (nt == nullptr) {
        g_live.store(nullptr);
        return;
    }
    auto* base = reinterpret_cast<BYTE*>(module);
    // A module without an import directory is still accepted; it just has no entries, so Fail and
    // Replace find nothing in it.
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress != 0) {
        for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
             descriptor->Name != 0; ++descriptor) {
            // Without an import name table the names are gone once the loader has bound the entries.
            if (descriptor->OriginalFirstThunk == 0) continue;
            const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
            // Two parallel arrays: names[i] tells which function the address in entries[i] belongs
            // to. The loader overwrites the second with addresses, so names can be read from the
            // first alone.
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
            auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
            for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
                // An import by ordinal carries a number and no name, so it cannot be looked up by
                // function name and is left out.
                if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
                // Keeps the address of the entry, not its content, so that Write can change it
                // later and Find can be followed by a fresh read.
                slots.push_back({dll, reinterpret_cast<const char*>(byName->Name),
                                 reinterpret_cast<void**>(&entries[i].u1.Function)});
            }
        }
    }
    ready = true;
}

// Undoes the redirection in an order that suits threads still calling: first the plans end, then
// the wrappers forward to the originals, then the import entries are restored. An object that
// never became ready owns nothing and must leave the global states alone.
ImportFaults::~ImportFaults() {
    if (!ready) return;
    ClearPlans();
    // After the module is unloaded its import entries are no longer mapped, so writing to them
    // would fault. The wrapper states are reset either way.
    const bool loaded = StillLoaded(module);
    for (const TableEntry& entry : kTable) {
        if (!entry.state->installed.load()) continue;
        // A replacement may not outlive the test, so a call still inside a wrapper is sent to the
        // original from here on.
        entry.state->forward.store(entry.state->original.load());
        entry.state->installed.store(false);
    }
    if (loaded) {
        // A patch holds the content from before the first change, so one write per entry undoes
        // any number of later changes.
        for (const Patch& patch : patches) Write(patch.slot, patch.original);
    }
    // Given up last, so that a new object cannot start on the states while they are still being
    // reset.
    g_live.store(nullptr);
}

std::vector<std::string> ImportFaults::Covered() {
    std::vector<std::string> names;
    for (const TableEntry& entry : kTable) names.push_back(std::string(entry.state->dll) + "!" + entry.state->function);
    return names;
}

// Lists the names as "dll!function", in import table order. A function that the module imports
// through two entries appears twice.
std::vector<std::string> ImportFaults::Imported() const {
    std::vector<std::string> names;
    for (const Slot& slot : slots) names.push_back(slot.dll + "!" + slot.function);
    return names;
}

// Walks the table and not the entries, so a function appears once however often it is imported,
// with the library spelled as in the table.
std::vector<std::string> ImportFaults::CoveredImports() const {
    std::vector<std::string> names;
    for (const TableEntry& entry : kTable) {
        if (Imports(entry.state->dll, entry.state->function))
            names.push_back(std::string(entry.state->dll) + "!" + entry.state->function);
    }
    return names;
}

bool ImportFaults::Imports(const char* dll, const char* function) const { return !Find(dll, function).empty(); }

// Gives every matching entry and not just the first: a module can import one function through
// several entries, and one left unpatched would let calls go past the wrapper. Empty when the
// module does not import the function by name.
std::vector<ImportFaults::Slot> ImportFaults::Find(const char* dll, const char* function) const {
    std::vector<Slot> found;
    for (const Slot& slot : slots) {
        if (_stricmp(slot.dll.c_str(), dll) == 0 && slot.function == function) found.push_back(slot);
    }
    return found;
}

// Import entries often lie in read-only memory, so the page is made writable for the write and
// then gets its former protection back. The exchange is atomic: a thread calling through the entry
// meanwhile uses either the old or the new address. On false the entry is unchanged.
bool ImportFaults::Write(void** slot, void* value) {
    DWORD previous = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &previous)) return false;
    InterlockedExchangePointer(slot, value);
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof(void*), previous, &ignored);
    return true;
}

// Tells whether the entry's original content is already saved. A second save would store a wrapper
// or replacement as the original, and the destructor would then put that back.
bool ImportFaults::Patched(void** slot) const {
    for (const Patch& patch : patches) {
        if (patch.slot == slot) return true;
    }
    return false;
}

// Gives the saved content of a changed entry, or the present content of an untouched one. Reading
// a changed entry directly could yield the wrapper itself.
void* ImportFaults::OriginalOf(void** slot) const {
    for (const Patch& patch : patches) {
        if (patch.slot == slot) return patch.original;
    }
    return *slot;
}

// Installs the wrapper where needed and then sets the plan. It needs a function that is both in
// the table and imported by name, and returns false otherwise. For a function already wrapped, the
// entries are left as they are and just the plan changes.
bool ImportFaults::Fail(const char* dll, const char* function, const Plan& plan) {
    if (!ready) return false;
    const TableEntry* entry = CoveredEntry(dll, function);
    const std::vector<Slot> found = Find(dll, function);
    if (entry == nullptr || found.empty()) return false;
    WrapperState& state = *entry->state;
    const bool fresh = !state.installed.load();
    if (fresh) {
        state.first.store(0);
        state.original.store(OriginalOf(found.front().entry));
        // The forward pointer must be set before any entry leads to the wrapper, since another
        // thread may call at once. OriginalOf matters after an attempt that stopped halfway: the
        // entry may already hold the wrapper, which would then forward to itself.
        state.forward.store(OriginalOf(found.front().entry));
    }
    // Nothing below allocates once an entry leads to the wrapper, which may stand for malloc.
    patches.reserve(patches.size() + found.size());
    for (const Slot& slot : found) {
        if (*slot.entry == entry->wrapper) continue;
        const bool first = !Patched(slot.entry);
        void* before = *slot.entry;
        // When a write fails, the entries changed before it are already in patches, so the
        // destructor still restores them.
        if (!Write(slot.entry, entry->wrapper)) return false;
        // This stays within the capacity reserved above, so it does not allocate.
        if (first) patches.push_back({slot.entry, before});
    }
    // Zeroing comes after the writes, so calls made during installation are not counted. A later
    // Fail keeps the counters: after five counted calls the next one is number 6 for the new plan,
    // and a plan for call 1 would not reach it.
    if (fresh) {
        state.calls.store(0);
        state.planCalls.store(0);
        state.failed.store(0);
        state.installed.store(true);
    }
    // First is 0 while the other fields change and is written last. A call that reads the new
    // first therefore goes on to read the new last and error, not those of the earlier plan.
    state.first.store(0);
    state.thread.store(plan.thread);
    state.last.store(plan.last);
    state.error.store(plan.error);
    state.first.store(plan.first);
    return true;
}

// Goes through the whole table and returns how many functions are being counted. One that is
// already installed is not passed to Count again, so its present plan stays in force.
std::size_t ImportFaults::CountAll() {
    std::size_t installed = 0;
    for (const TableEntry& entry : kTable) {
        if (entry.state->installed.load() || Count(entry.state->dll, entry.state->function)) ++installed;
    }
    return installed;
}

// Ends the failing but not the counting: the wrappers stay installed and a replacement stays in
// place.
void ImportFaults::ClearPlans() {
    for (const TableEntry& entry : kTable) entry.state->first.store(0);
}

// Sends a function's calls to the replacement, or back to the original when it is null, and
// returns the address used before. Null means that nothing was imported under this name or that a
// write failed. The replacement is called with the import's convention and parameters, so it must
// have the same signature.
void* ImportFaults::Replace(const char* dll, const char* function, void* replacement) {
    if (!ready) return nullptr;
    const std::vector<Slot> found = Find(dll, function);
    if (found.empty()) return nullptr;
    if (const TableEntry* entry = CoveredEntry(dll, function)) {
        WrapperState& state = *entry->state;
        const unsigned long first = state.installed.load() ? state.first.load() : 0;
        const unsigned long last = state.last.load();
        // Fail is used here to install the wrapper, so it is handed the plan already in force.
        // Calls to a replaced function are thus still counted, and a planned failure still comes
        // before the replacement.
        if (!Fail(dll, function, Plan::Range(first, last, state.error.load()).OnThread(state.thread.load())))
            return nullptr;
        return state.forward.exchange(replacement != nullptr ? replacement : state.original.load());
    }
    // A function outside the table has no wrapper: the replacement's address goes straight into
    // the entries, and its calls are not counted.
    void* before = *found.front().entry;
    patches.reserve(patches.size() + found.size());
    for (const Slot& slot : found) {
        const bool first = !Patched(slot.entry);
        void* previous = *slot.entry;
        // With null, an entry that was changed gets its saved content back and an untouched one is
        // rewritten with its own value.
        void* target = replacement != nullptr ? replacement : OriginalOf(slot.entry);
        if (!Write(slot.entry, target)) return nullptr;
        if (first) patches.push_back({slot.entry, previous});
    }
    return before;
}

// The calls of all threads since the wrapper was installed. The answer 0 can also mean that the
// function is not covered or not being counted.
unsigned long ImportFaults::Calls(const char* dll, const char* function) const {
    const TableEntry* entry = CoveredEntry(dll, function);
    if (!ready || entry == nullptr || !entry->state->installed.load()) return 0;
    return entry->state->calls.load();
}

// One item for each installed wrapper, in table order. Calls and failures are read one after the
// other, so with threads running they may be a call apart.
std::vector<ImportFaults::CallCount> ImportFaults::Counts() const {
    std::vector<CallCount> counts;
    if (!ready) return counts;
    for (const TableEntry& entry : kTable) {
        if (!entry.state->installed.load()) continue;
        counts.push_back(
            {entry.state->dll, entry.state->function, entry.state->calls.load(), entry.state->failed.load()});
    }
    return counts;
}

// Copies the kept failures in the order in which they took their index. The module's headers are
// read for its size, so the module must still be loaded.
std::vector<ImportFaults::FailedCall> ImportFaults::Failures() const {
    std::vector<FailedCall> failures;
    const unsigned long count = g_failureCount.load();
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const IMAGE_NT_HEADERS* nt = module != nullptr ? NtHeaders(module) : nullptr;
    // Without readable headers the size is 0, so no caller is taken to lie inside the module.
    const std::uintptr_t size = nt != nullptr ? nt->OptionalHeader.SizeOfImage : 0;
    for (unsigned long i = 0; i < count && i < kKeptFailures; ++i) {
        const FailureRecord& record = g_failures[i];
        // Pairs with the release store in RecordFailure: once the flag is seen, the other fields
        // are complete.
        if (!record.complete.load(std::memory_order_acquire)) continue;
        FailedCall failed;
        failed.dll = record.state->dll;
        failed.function = record.state->function;
        failed.call = record.call;
        failed.error = record.error;
        failed.threadId = record.threadId;
        const auto caller = reinterpret_cast<std::uintptr_t>(record.caller);
        // The first test keeps the unsigned subtraction from wrapping for an address below the
        // module.
        failed.inModule = caller >= base && caller - base < size;
        // An offset stays the same wherever the module is loaded: base 0x10000000 and caller
        // 0x10001234 give 0x1234. A caller outside keeps its full address.
        failed.caller = failed.inModule ? caller - base : caller;
        failures.push_back(failed);
    }
    return failures;
}

// Can exceed the number of items from Failures, which stops at kKeptFailures and skips unfinished
// records.
unsigned long ImportFaults::FailureCount() const { return g_failureCount.load(); }

}  // namespace testing_support
