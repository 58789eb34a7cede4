// Planted under a searched library's name where only the default search order would find it
// (current directory, PATH). Loading it leaves a mark in the process environment.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetEnvironmentVariableW(L"QVDL_DECOY_LOADED", L"1");
    return TRUE;
}

extern "C" int QvdlInit() { return -1; }
