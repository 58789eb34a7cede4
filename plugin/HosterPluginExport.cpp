// The plug-in's export and the five entries of the context table it hands to the host.
#include <windows.h>

#include <cstring>

#include "platform/HosterPlugin.h"
#include "plugin/KIV2DNS.h"

namespace {

QvHosterPlugin* AsPlugin(void* object) { return static_cast<QvHosterPlugin*>(object); }

std::int32_t __stdcall EntryInitialize(void* object, const HosterInterface* host) {
    return AsPlugin(object)->Initialize(host);
}

std::int32_t __stdcall EntryRun(void* object, std::uint32_t) { return AsPlugin(object)->PluginMain(); }

std::int32_t __stdcall EntryStop(void* object) { return AsPlugin(object)->PluginStop(); }

void __stdcall EntryAuxiliary(void* object, std::uint32_t) { AsPlugin(object)->PluginAuxiliary(); }

void __stdcall EntryDestroy(void* object) { delete AsPlugin(object); }

}  // namespace

extern "C" void* __stdcall HosterPluginCreateContext(void* destination, std::uint32_t length) {
    HosterPluginContext context{};
    context.object = static_cast<QvHosterPlugin*>(new KIV2DNS);
    context.initialize = EntryInitialize;
    context.run = EntryRun;
    context.stop = EntryStop;
    context.auxiliary = EntryAuxiliary;
    context.destroy = EntryDestroy;
    std::size_t count = length < sizeof(context) ? length : sizeof(context);
    if (destination != nullptr && count > 0) std::memcpy(destination, &context, count);
    return destination;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
