#pragma once
// Fault injection on a loaded module: entries of its import address table are replaced, found by
// library name (case-insensitive) and function name through its import name table, with counting
// wrappers that fail chosen calls with the function's own failure value and a chosen error code.
// Works on any module of the process: a DLL after LoadLibraryW, or the test program itself
// (GetModuleHandleW(nullptr)), whose statically linked code imports the system libraries directly.
//
// The wrappers are the functions of a fixed table (Covered()): the file, folder, mapping, mutex,
// event, wait, registry, token, library, code-page and thread calls of kernel32 and advapi32 and
// the allocations of msvcrt (malloc, calloc, realloc, _strdup: the static C++ runtime's operator
// new allocates through malloc). Any other import can still be replaced by a function of the
// caller's own (Replace).
//
// One object at a time per process: the wrappers' counters and plans are process-wide. A second
// object is not Ready() while the first lives. Every entry is put back when the object goes,
// unless the module has been unloaded meanwhile. The wrappers themselves stay valid code, so a
// thread still inside one when the object goes returns normally.
//
// Replace entries before the code under test runs: the compiler takes an import table for
// constant, and a function that has read an entry may keep calling what it read.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class ImportFaults {
public:
    // Which calls of an import fail, counted from the first call after its wrapper was installed
    // (1 = the first call). A plan with `first` 0 fails nothing.
    struct Plan {
        unsigned long first = 0;
        unsigned long last = 0;
        // The last-error code a failed call leaves (SetLastError), or, for the registry calls,
        // the code they return. The allocations set errno to ENOMEM whatever this says.
        DWORD error = ERROR_GEN_FAILURE;

        static Plan Nth(unsigned long call, DWORD error = ERROR_GEN_FAILURE) { return {call, call, error}; }
        static Plan Range(unsigned long first, unsigned long last, DWORD error = ERROR_GEN_FAILURE) {
            return {first, last, error};
        }
        static Plan From(unsigned long call, DWORD error = ERROR_GEN_FAILURE) { return {call, ~0ul, error}; }
        static Plan Never() { return {}; }

        // Only the calls of one thread are counted for the plan and can fail (0: every thread's).
        // Other threads of a test program (the runtime's, the framework's) call the same imports.
        DWORD thread = 0;
        Plan OnThread(DWORD threadId) const {
            Plan plan = *this;
            plan.thread = threadId;
            return plan;
        }
    };

    // One call that a wrapper failed.
    struct FailedCall {
        std::string dll;
        std::string function;
        unsigned long call = 0;  // its number among the function's calls
        DWORD error = 0;
        DWORD threadId = 0;
        // The return address of the call, relative to the module's base when it lies inside the
        // module (for addr2line on the module's debug file), else absolute; `inModule` says which.
        std::uintptr_t caller = 0;
        bool inModule = false;
    };

    // The calls counted so far of one function whose wrapper is installed.
    struct CallCount {
        std::string dll;
        std::string function;
        unsigned long calls = 0;
        unsigned long failed = 0;
    };

    explicit ImportFaults(HMODULE module);
    ~ImportFaults();
    ImportFaults(const ImportFaults&) = delete;
    ImportFaults& operator=(const ImportFaults&) = delete;

    // False when the module is not a loaded image, or another object lives.
    bool Ready() const { return ready; }
    HMODULE Module() const { return module; }

    // "DLL!Function" for each import of the wrapper table ("KERNEL32.dll!CreateFileW"), with the
    // library's name as this piece spells it, and for each import by name of the module, with
    // the library's name as the module's import table spells it.
    static std::vector<std::string> Covered();
    std::vector<std::string> Imported() const;
    // The covered functions that the module imports, as "DLL!Function" in the wrapper table's
    // spelling.
    std::vector<std::string> CoveredImports() const;
    bool Imports(const char* dll, const char* function) const;

    // Installs the function's counting wrapper when it is not yet there and gives it `plan`.
    // False when the module does not import the function, no wrapper covers it, its entry cannot
    // be written, or the object is not ready.
    bool Fail(const char* dll, const char* function, const Plan& plan);
    // The counting wrapper alone (a plan that fails nothing).
    bool Count(const char* dll, const char* function) { return Fail(dll, function, Plan::Never()); }
    // A counting wrapper on every covered import of the module; how many were installed.
    std::size_t CountAll();
    // Every installed wrapper fails nothing from now on; counts go on.
    void ClearPlans();

    // Makes the module's calls of the import reach `replacement` (a function of the caller's with
    // the import's exact signature and calling convention) and returns the function they reached
    // before (the original, for the replacement to call), or null when the module does not import
    // it or its entry cannot be written. A covered import keeps its counting wrapper in front of
    // the replacement, so that plans and counts still apply.
    void* Replace(const char* dll, const char* function, void* replacement);
    template <typename Function>
    Function Replace(const char* dll, const char* function, Function replacement) {
        return reinterpret_cast<Function>(Replace(dll, function, reinterpret_cast<void*>(replacement)));
    }

    // Calls counted by the function's wrapper (0 when none is installed).
    unsigned long Calls(const char* dll, const char* function) const;
    std::vector<CallCount> Counts() const;
    // Every call failed so far, in the order they were failed (the first 4096).
    std::vector<FailedCall> Failures() const;
    // The number of failed calls, also beyond those kept.
    unsigned long FailureCount() const;

private:
    struct Patch {
        void** slot;
        void* original;
    };
    struct Slot {
        std::string dll;
        std::string function;
        void** entry;
    };

    std::vector<Slot> Find(const char* dll, const char* function) const;
    bool Write(void** slot, void* value);
    bool Patched(void** slot) const;
    void* OriginalOf(void** slot) const;

    HMODULE module = nullptr;
    bool ready = false;
    std::vector<Slot> slots;
    std::vector<Patch> patches;
};

}  // namespace testing_support
