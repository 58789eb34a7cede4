/*
 * Derives the test folders from the running program's own path, cut off before its last backslash.
 */
#include "tests/support/BinFolders.h"

#include "base/ModuleFilePath.h"

namespace testing_support {

std::wstring BinDirectory() {
    const std::wstring path = qv::base::ModuleFilePath(nullptr);
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring StandinDirectory() { return BinDirectory() + L"\\standins"; }

}  // namespace testing_support
