#include "tests/support/BinFolders.h"

#include <windows.h>

namespace testing_support {

std::wstring BinDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\'));
}

std::wstring StandinDirectory() { return BinDirectory() + L"\\standins"; }

}  // namespace testing_support
