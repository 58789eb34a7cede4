// A settings platform library that lacks one of the functions the plug-in imports, as an older or
// newer version of it may: it exports all of them but QVKP_UninitializeScanningPlatformContext,
// each answering as a platform without settings does, so that only the missing one can stop the
// plug-in.
#include <cstdint>

extern "C" {

std::int32_t __cdecl QVKP_DelayLoadInitialize(void) { return 0; }

std::int32_t __cdecl QVKP_InitializeScanningPlatformContext(const void*, void** context) {
    static int platformContext;
    *context = &platformContext;
    return 0;
}

void* __cdecl QVKP_QueryUserData(void*) { return nullptr; }

std::int32_t __cdecl QVKP_ExecuteCommand(void*, std::uint32_t, const void*, std::uint32_t) { return 0; }

// No setting exists: every read answers "not found".
std::int32_t __cdecl QVKP_GetSettingInt(const char*, std::int32_t*) { return 2; }
std::int32_t __cdecl QVKP_GetSettingString(const char*, wchar_t**) { return 2; }
std::int32_t __cdecl QVKP_GetSettingMultiString(const char*, void**) { return 2; }
std::int32_t __cdecl QVKP_QuerySettingValue(const char*, char**) { return 2; }
std::int32_t __cdecl QVKP_SetSettingInt(const char*, std::int32_t) { return 0; }
std::int32_t __cdecl QVKP_SetSettingString(const char*, const wchar_t*) { return 0; }
std::int32_t __cdecl QVKP_FreeMemory(std::uint32_t, void*) { return 0; }

}  // extern "C"
