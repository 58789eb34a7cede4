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

// Sets the loader's namespace to `name` (empty when null) and calls `entry` — the current value
// of the import slot of the library's delay-load initialisation function — inside a structured
// exception guard. The three delay-load failures raised anywhere below become the result and
// `error` (which may be null); any other exception passes on. Preparations are serialised.
// A null entry gives 3 and touches neither the lock nor the namespace.
std::int32_t PrepareDelayLoad(const wchar_t* name, FARPROC entry, DelayLoadError* error);

}  // namespace qv::delayload
