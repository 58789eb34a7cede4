#pragma once
// What a process holds of the resources that a plug-in leaks when it is loaded and unloaded again:
// handles, thread-local storage slots and committed private memory.
#include <cstddef>
#include <cstdint>

struct ProcessFootprint {
    std::uintptr_t nextHandle = 0;  // the value a new handle gets now
    unsigned long freeTlsSlots = 0;
    std::size_t committedPrivateBytes = 0;
};

// Handle values are handed out lowest free first, so leaked handles push the next value up (not
// every platform reports a process's handle count). Free slots are counted by taking them all,
// and given back before this returns.
ProcessFootprint MeasureProcessFootprint();
