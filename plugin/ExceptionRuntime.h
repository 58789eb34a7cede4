#pragma once

namespace kiv2::um {

// The statically linked C++ runtime, made able to throw and catch when memory has run out.

// Once, while the module loads: sets up what the runtime would otherwise set up, by allocating,
// at the first throw or the first initialisation of a function-local static (the emergency
// exception pool's lock, the lock of static initialisation, the thread-local slot of the
// exception state).
void PrepareExceptionRuntime();
// For a thread that ends: gives back its exception state.
void ReleaseThreadExceptionState();

}  // namespace kiv2::um
