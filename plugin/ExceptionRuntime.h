#pragma once

namespace kiv2::um {

// The statically linked C++ runtime, made able to throw when memory has run out: what it needs
// for a throw and sets up lazily, by allocating, is set up while the module loads and when a
// thread starts, so that a bad_alloc can still be thrown and caught later.

// Once, while the module loads: the emergency exception pool's lock, and the loading thread.
void PrepareExceptionRuntime();
// For a thread that starts while the module is loaded.
void PrepareThreadForExceptions();

}  // namespace kiv2::um
