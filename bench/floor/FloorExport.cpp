// The floor's export and the five entries of the context table it hands to the host, as the
// plug-in's are.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "bench/floor/FloorPlugin.h"
#include "platform/HosterPlugin.h"

namespace {

using startup_bench::FloorPlugin;

FloorPlugin* AsFloor(void* object) { return static_cast<FloorPlugin*>(object); }

// A floor that could not be created (no memory) fails every entry instead of calling through null.
std::int32_t __stdcall EntryInitialize(void* object, const HosterInterface* host) {
    return object != nullptr ? AsFloor(object)->Initialize(host) : 1;
}

std::int32_t __stdcall EntryRun(void* object, std::uint32_t) { return object != nullptr ? AsFloor(object)->Run() : 1; }

std::int32_t __stdcall EntryStop(void* object) { return object != nullptr ? AsFloor(object)->Stop() : 0; }

void __stdcall EntryAuxiliary(void*, std::uint32_t) {}

void __stdcall EntryDestroy(void* object) { delete AsFloor(object); }

}  // namespace

// As the plug-in's: the object and the five entries, of which the first `length` bytes are copied.
extern "C" void* __stdcall HosterPluginCreateContext(void* destination, std::uint32_t length) {
    const HosterPluginContext context{
        new (std::nothrow) FloorPlugin, EntryInitialize, EntryRun, EntryStop, EntryAuxiliary, EntryDestroy};
    if (destination != nullptr) std::memcpy(destination, &context, std::min<std::size_t>(length, sizeof context));
    return destination;
}
