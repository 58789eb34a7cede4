/*
 * Hands out zeroed heap blocks and takes back only addresses it has on record. live_ holds the
 * blocks still out and is guarded by mutex_. The counters change through interlocked operations,
 * since most updates happen outside that lock. attach places them in a mapping named after the
 * process id and zeroes them, so it has to run before the first allocation.
 */
#include "standins/kpapi32/BlockAllocator.h"

#include <cstdlib>
#include <cstring>

namespace standin {

BlockAllocator& BlockAllocator::instance() {
    static BlockAllocator allocator;
    return allocator;
}

void BlockAllocator::attach() {
    wchar_t name[64];
    kpapiStandinCountersName(GetCurrentProcessId(), name);
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(KpapiStandinCounters), name);
    if (mapping_ != nullptr) {
        void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(KpapiStandinCounters));
        // If the mapping or the view fails, counters_ keeps its earlier target and counting goes
        // on there.
        if (view != nullptr) counters_ = static_cast<KpapiStandinCounters*>(view);
    }
    std::memset(counters_, 0, sizeof(KpapiStandinCounters));
    counters_->version = kKpapiStandinCountersVersion;
    counters_->magic = kKpapiStandinCountersMagic;
}

void BlockAllocator::detach() {
    // Process exit or FreeLibrary: the mapping goes with the process; blocks still handed out
    // are reported by the caller before this.
}

void* BlockAllocator::allocate(std::size_t bytes) {
    // A request for 0 bytes gets one byte, so a null result means failure only.
    void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (block == nullptr) return nullptr;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.insert(block);
    } catch (...) {
        // A block that could not be recorded could never be released, so it is given back at once.
        std::free(block);
        return nullptr;
    }
    InterlockedIncrement(&counters_->liveBlocks);
    InterlockedIncrement(&counters_->blocksHandedOut);
    return block;
}

bool BlockAllocator::release(void* block) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Null, foreign and already returned addresses are counted and left alone.
        if (block == nullptr || live_.erase(block) == 0) {
            InterlockedIncrement(&counters_->badFrees);
            return false;
        }
    }
    // Freed only after leaving live_; otherwise another thread could be given the same address
    // while the old entry was still there.
    std::free(block);
    InterlockedDecrement(&counters_->liveBlocks);
    InterlockedIncrement(&counters_->blocksReturned);
    return true;
}

void BlockAllocator::countBadFree() { InterlockedIncrement(&counters_->badFrees); }

}  // namespace standin
