// A stand-in host executable for the tests. Without arguments it prints the installation
// namespace of its own process, as hex UTF-16 units, once at start and once more for every
// line read from standard input, so that a test can change the files between two calls of
// one process. Other modes:
//   module <dll>  load the library and print the namespace resolved for that module
//   lock <file>   hold a byte-range lock on the file until standard input ends

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "environment/InstallationNamespace.h"

using qv::environment::GetInstallationNamespace;

namespace {

void PrintNamespace(HMODULE module) {
    const std::wstring result = GetInstallationNamespace(module);
    std::printf("ns:");
    for (wchar_t unit : result) std::printf(" %04x", static_cast<unsigned>(unit));
    std::printf("\n");
    std::fflush(stdout);
}

void WaitForInputEnd(HMODULE module, bool print) {
    char line[64];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        if (print) PrintNamespace(module);
    }
}

int HoldLock(const wchar_t* path) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !LockFile(file, 0, 0, 4096, 0)) {
        std::printf("lock failed %lu\n", GetLastError());
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    WaitForInputEnd(nullptr, false);
    UnlockFile(file, 0, 0, 4096, 0);
    CloseHandle(file);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments != nullptr && count == 3 && std::wcscmp(arguments[1], L"lock") == 0) return HoldLock(arguments[2]);
    HMODULE module = nullptr;
    if (arguments != nullptr && count == 3 && std::wcscmp(arguments[1], L"module") == 0) {
        module = LoadLibraryW(arguments[2]);
        if (module == nullptr) {
            std::printf("load failed %lu\n", GetLastError());
            return 1;
        }
    }
    PrintNamespace(module);
    WaitForInputEnd(module, true);
    return 0;
}
