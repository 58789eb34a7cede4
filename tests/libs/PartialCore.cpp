// A core library that lacks one of the functions the plug-in imports, as an older or newer version
// of it may: it exports all of them but KIV2RemovePlugin, each answering as a working core does,
// so that only the missing one can stop the plug-in.
#include <cstdint>

extern "C" {

std::int32_t __stdcall KIV2DelayLoadHelper(void) { return 0; }

void* __cdecl KIV2RegisterPlugin(const void*) {
    static int core;
    return &core;
}

std::int32_t __stdcall KIV2ConfigureDriver(void*, std::uint32_t, const void*) { return 1; }

}  // extern "C"
