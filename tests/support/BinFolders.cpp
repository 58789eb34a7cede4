#include "tests/support/BinFolders.h"

namespace testing_support {

std::wstring ModulePath(HMODULE module) {
    std::wstring path(32768, L'\0');  // the longest path there is
    const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

std::wstring BinDirectory() {
    const std::wstring path = ModulePath(nullptr);
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring StandinDirectory() { return BinDirectory() + L"\\standins"; }

}  // namespace testing_support
