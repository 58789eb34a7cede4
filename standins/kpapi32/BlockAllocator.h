#pragma once
// Every block the settings platform stand-in hands out, so that QVKP_FreeMemory can tell a
// block of its own from anything else, and tests can see blocks that were never returned.
// The counters live in the shared memory block of standins/probe/KpapiStandinProbe.h.
#include <windows.h>

#include <cstddef>
#include <mutex>
#include <unordered_set>

#include "standins/probe/KpapiStandinProbe.h"

namespace standin {

class BlockAllocator {
public:
    static BlockAllocator& instance();

    // Zero-filled; null when memory runs out.
    void* allocate(std::size_t bytes);
    // False (and one more bad free) for null, unknown or already returned blocks.
    bool release(void* block);
    void countBadFree();

    KpapiStandinCounters& counters() { return *counters_; }

    // Called once from DllMain.
    void attach();
    void detach();

private:
    BlockAllocator() = default;

    std::mutex mutex_;
    std::unordered_set<void*> live_;
    KpapiStandinCounters fallback_{};
    KpapiStandinCounters* counters_ = &fallback_;
    HANDLE mapping_ = nullptr;
};

}  // namespace standin
