#pragma once
// Binds a delay-loaded library up front under a chosen namespace and turns a binding failure into
// an error record instead of an exception.

#include <windows.h>

#include <cstdint>

namespace qv::delayload {

// The outcome of one preparation.
struct DelayLoadError {
    // 0 success; 1 library not found; 2 entry not in the library; 3 invalid descriptor or no entry.
    std::int32_t code;
    // File name of the library whose binding failed, cut to 259 characters; empty if none.
    char library[260];
};

// What a preparation binds besides calling its entry.
enum class PreparedImports {
    // Nothing: the library's other imports bind at their first calls.
    Entry,
    // Every import of the entry's library, right after the entry returned, so that none is left
    // to bind later: outside a preparation a failed binding raises its exception to whatever
    // called the import. Only for an entry that a slot of this module's delay-import tables holds
    // (the stub before the first binding, the function after it); otherwise as Entry.
    Library,
};

// Sets the loader's namespace to `name` (empty when null) and calls `entry` — the current value
// of the import slot of the library's delay-load initialisation function — inside a structured
// exception guard, then binds what `imports` says under the same guard. The three delay-load
// failures raised anywhere below become the result and `error` (which may be null); any other
// exception passes on. Preparations are serialised. A null entry gives 3 and touches neither the
// lock nor the namespace.
[[nodiscard]] std::int32_t PrepareDelayLoad(const wchar_t* name, FARPROC entry, DelayLoadError* error,
                                            PreparedImports imports = PreparedImports::Entry);

}  // namespace qv::delayload
