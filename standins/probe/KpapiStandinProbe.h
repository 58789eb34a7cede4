#pragma once
// Read-only view of the settings platform stand-in's live counters, for tests. The stand-in
// keeps them in the named shared memory "Local\kpapi32-standin-<pid>" of the process that
// loaded it; any process of the same session can read them while that process runs.
#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "base/UniqueAny.h"

constexpr std::uint32_t kKpapiStandinCountersMagic = 0x4353504B;  // "KPSC"
constexpr std::uint32_t kKpapiStandinCountersVersion = 1;

struct KpapiStandinCounters {
    std::uint32_t magic;
    std::uint32_t version;
    volatile LONG liveBlocks;  // handed out and not yet returned through QVKP_FreeMemory
    volatile LONG blocksHandedOut;
    volatile LONG blocksReturned;
    volatile LONG badFrees;  // QVKP_FreeMemory refused: null, unknown, twice, first arg != 0
    volatile LONG contextsOpen;
    volatile LONG callbacksInFlight;  // platform threads inside a module callback right now
    volatile LONG callbacksDelivered;
    volatile LONG maxCallbacksInFlight;  // highest overlap seen
};

inline void kpapiStandinCountersName(DWORD pid, wchar_t (&name)[64]) {
    _snwprintf(name, 64, L"Local\\kpapi32-standin-%lu", static_cast<unsigned long>(pid));
    name[63] = L'\0';
}

// A snapshot of the counters of process `pid`; false when that process has no stand-in loaded.
inline bool readKpapiStandinCounters(DWORD pid, KpapiStandinCounters& out) {
    wchar_t name[64];
    kpapiStandinCountersName(pid, name);
    const qv::base::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
    if (!mapping) return false;
    const qv::base::UniqueMappedView view(
        MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, sizeof(KpapiStandinCounters)));
    if (!view) return false;
    out = *static_cast<const KpapiStandinCounters*>(view.Get());
    return out.magic == kKpapiStandinCountersMagic && out.version == kKpapiStandinCountersVersion;
}

inline bool readKpapiStandinCounters(KpapiStandinCounters& out) {
    return readKpapiStandinCounters(GetCurrentProcessId(), out);
}
