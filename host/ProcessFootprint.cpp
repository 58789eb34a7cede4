/*
 * Takes three readings of the calling process one after the other, each a snapshot that tells
 * something only beside an earlier one.
 */
#include "host/ProcessFootprint.h"

#include <windows.h>

#include <vector>

#include "base/UniqueAny.h"

namespace {

std::uintptr_t NextHandleValue() {
    // Closed again on return, so the result is only a number; 0 when no event could be created.
    const qv::base::UniqueHandle probe(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return reinterpret_cast<std::uintptr_t>(probe.Get());
}

unsigned long FreeTlsSlots() {
    std::vector<DWORD> taken;
    // Reserved up front, so that push_back need not allocate while the process has no slot left.
    taken.reserve(1088);  // 64 slots and 1024 expansion slots
    for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) taken.push_back(slot);
    for (DWORD slot : taken) TlsFree(slot);
    return static_cast<unsigned long>(taken.size());
}

std::size_t CommittedPrivateBytes() {
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        // An end below the start has wrapped past the top of the address space; the walk would
        // begin again.
        if (static_cast<const char*>(region.BaseAddress) + region.RegionSize < address) break;
    }
    return total;
}

}  // namespace

ProcessFootprint MeasureProcessFootprint() {
    ProcessFootprint footprint;
    footprint.nextHandle = NextHandleValue();
    footprint.freeTlsSlots = FreeTlsSlots();
    footprint.committedPrivateBytes = CommittedPrivateBytes();
    return footprint;
}
