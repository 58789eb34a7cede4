// A decoy of a closed library: it exports the initialisation entry, and loading it leaves a
// marker file named by QV_DECOY_MARKER. The plug-in must never load it through the default
// library search (current directory, the host's directory, PATH).
#include <windows.h>

#include <cstdint>

extern "C" std::int32_t __stdcall KIV2DelayLoadHelper(void) { return 0; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t marker[MAX_PATH];
        DWORD length = GetEnvironmentVariableW(L"QV_DECOY_MARKER", marker, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
    }
    return TRUE;
}
