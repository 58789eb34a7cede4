// The plug-in's export and the five entries of the context table it hands to the host.
#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/HosterPlugin.h"
#include "plugin/ExceptionRuntime.h"
#include "plugin/KIV2DNS.h"

namespace {

using kiv2::um::KIV2DNS;
using kiv2::um::QvHosterPlugin;

QvHosterPlugin* AsPlugin(void* object) { return static_cast<QvHosterPlugin*>(object); }

// The entries are the boundary between the host and the plug-in: nothing thrown below them reaches
// the host's thread. What the plug-in's own operations have not caught and logged (exhausted
// memory on a path without a handler of its own) gives the entry's failure value.
template <typename Call>
auto Guarded(decltype(std::declval<Call>()()) failure, Call call) {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

std::int32_t __stdcall EntryInitialize(void* object, const HosterInterface* host) {
    return Guarded(1, [&] { return AsPlugin(object)->Initialize(host); });
}

std::int32_t __stdcall EntryRun(void* object, std::uint32_t) {
    return Guarded(1, [&] { return AsPlugin(object)->PluginMain(); });
}

std::int32_t __stdcall EntryStop(void* object) {
    return Guarded(0, [&] { return AsPlugin(object)->PluginStop(); });
}

void __stdcall EntryAuxiliary(void* object, std::uint32_t) {
    try {
        AsPlugin(object)->PluginAuxiliary();
    } catch (...) {}
}

// The destructors let nothing out; the logging they do cannot throw.
void __stdcall EntryDestroy(void* object) { delete AsPlugin(object); }

// The thread runtime, linked statically, gives each thread that meets its first lock, thread-safe
// static or throw a record (a TLS slot, an event, a duplicate of the thread's handle), and the
// module's own C++ start-up already makes one for the loading thread. Nothing frees those records
// when the module is unloaded, so a host that frees the
// plug-in and loads it again would lose them on every cycle, until it could allocate no TLS slot
// at all. The module therefore pins itself while it is first loaded: FreeLibrary then leaves it
// mapped until the process ends, and a later load returns this same instance, whose process-wide
// state (the logger, the library bindings, the installation namespace) carries on. Each plug-in
// object still opens and closes its own log, settings context and core registration.
void PinModule() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PinModule), &self);
}

}  // namespace

// Without memory for the plug-in object there is no plug-in: the answer is null and the destination
// is left as it was.
extern "C" void* __stdcall HosterPluginCreateContext(void* destination, std::uint32_t length) {
    HosterPluginContext context{};
    try {
        context.object = static_cast<QvHosterPlugin*>(new KIV2DNS);
    } catch (...) {
        return nullptr;
    }
    context.initialize = EntryInitialize;
    context.run = EntryRun;
    context.stop = EntryStop;
    context.auxiliary = EntryAuxiliary;
    context.destroy = EntryDestroy;
    std::size_t count = length < sizeof(context) ? length : sizeof(context);
    if (destination != nullptr && count > 0) std::memcpy(destination, &context, count);
    return destination;
}

// A pinned module is attached once per process: a later load finds it mapped and calls no DllMain.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        PinModule();
        kiv2::um::PrepareExceptionRuntime();
    } else if (reason == DLL_THREAD_DETACH) {
        kiv2::um::ReleaseThreadExceptionState();
    }
    return TRUE;
}
